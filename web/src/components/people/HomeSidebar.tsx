// The sidebar of the home view: the friends entry with the count of incoming requests, and
// one row per friend opening the direct-message thread with them.

import type { ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import type { Id, Person } from '../../services/records';
import './people.css';

export interface HomeSidebarProps {
  /** Friends in their display order. */
  friends: ReadonlyArray<Person>;
  incomingCount: number;
  /** Peer of the open thread; null: the friends page. */
  openPeerId: Id | null;
  isUnread(userId: Id): boolean;
  hasServers: boolean;
  avatar(person: Person): ReactNode;
  onFriends(): void;
  onDm(userId: Id): void;
}

export function HomeSidebar(props: HomeSidebarProps) {
  const title = translate('Ana sayfa');
  return (
    <aside className="sidebar home-sidebar" aria-label={title}>
      <div className="sidebar-head">{title}</div>
      <button
        type="button"
        className="home-entry"
        aria-current={props.openPeerId === null ? 'page' : undefined}
        onClick={props.onFriends}
      >
        {translate('Arkadaşlar')}
        {props.incomingCount > 0 && (
          <span className="count-badge" data-testid="friends-badge">
            {props.incomingCount}
          </span>
        )}
      </button>
      <div className="home-section">{translate('Direkt mesajlar')}</div>
      {props.friends.length === 0 ? (
        <p className="sidebar-hint">{translate('Arkadaş ekleyince burada görünür.')}</p>
      ) : (
        <ul className="dm-list">
          {props.friends.map((person) => (
            <DmListItem
              key={person.id}
              person={person}
              avatar={props.avatar(person)}
              unread={props.isUnread(person.id)}
              open={props.openPeerId === person.id}
              onOpen={() => props.onDm(person.id)}
            />
          ))}
        </ul>
      )}
      {!props.hasServers && (
        <p className="sidebar-hint">{translate('+ düğmesiyle bir sunucu kur ya da davet koduyla birine katıl.')}</p>
      )}
    </aside>
  );
}

function DmListItem(props: { person: Person; avatar: ReactNode; unread: boolean; open: boolean; onOpen(): void }) {
  return (
    <li>
      <button
        type="button"
        className="dm-item"
        data-user={props.person.id}
        data-unread={props.unread || undefined}
        aria-current={props.open ? 'page' : undefined}
        onClick={props.onOpen}
      >
        {props.avatar}
        <span className="dm-name">{props.person.display_name}</span>
        {props.unread && <i className="unread-dot" aria-hidden="true" />}
      </button>
    </li>
  );
}
