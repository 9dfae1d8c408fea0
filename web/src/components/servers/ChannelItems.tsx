// The rows of the server sidebar: text channels, voice channels with the people in them.

import { useState, type DragEvent, type MouseEvent, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import { LiveBadge } from '../LiveBadge';
import { BellOffIcon, ChatIcon, HashIcon, MicOffIcon, SpeakerIcon } from './icons';

/** Drag data of a voice channel's member: the member's user id; the effect is "move". */
export const kMemberDragType = 'application/x-morvo-member';

export type MenuOpener = (x: number, y: number) => void;

function contextMenu(open: MenuOpener) {
  return (event: MouseEvent) => {
    event.preventDefault();
    open(event.clientX, event.clientY);
  };
}

/** The mark of a conversation with unread messages, named for those who cannot see it. */
export function UnreadDot() {
  const title = translate('Okunmamış mesaj var');
  return <i className="unread-dot" role="status" title={title} aria-label={title} />;
}

export interface TextChannelItemProps {
  name: string;
  active: boolean;
  muted: boolean;
  /** An unread mark on a channel that is not muted. */
  unread: boolean;
  onOpen(): void;
  onMenu: MenuOpener;
}

export function TextChannelItem(props: TextChannelItemProps) {
  return (
    <li>
      <button
        type="button"
        className="channel"
        aria-current={props.active ? 'page' : undefined}
        data-muted={(props.muted && !props.active) || undefined}
        data-unread={props.unread || undefined}
        onClick={props.onOpen}
        onContextMenu={contextMenu(props.onMenu)}
      >
        <HashIcon />
        <span className="channel-name">{props.name}</span>
        {props.muted && (
          <span
            className="channel-flag"
            title={translate('Bildirimleri susturuldu')}
            aria-label={translate('Bildirimleri susturuldu')}
          >
            <BellOffIcon />
          </span>
        )}
        {props.unread && <UnreadDot />}
      </button>
    </li>
  );
}

export interface VoicePerson {
  id: string;
  name: string;
  avatar: ReactNode;
  self: boolean;
  muted: boolean;
  speaking: boolean;
  serverMuted: boolean;
  game: string | null;
  sharing: boolean;
  /** Sharing in the user's own call and not watched yet. */
  canWatch: boolean;
  /** The user outranks this person and may drag them to another channel. */
  draggable: boolean;
}

export interface VoiceChannelItemProps {
  name: string;
  people: ReadonlyArray<VoicePerson>;
  /** User ids the service lists in this channel: a drop of one of them does nothing. */
  memberIds: ReadonlyArray<string>;
  highlighted: boolean;
  unread: boolean;
  chatOpen: boolean;
  onPress(): void;
  onOpenChat(): void;
  onMenu: MenuOpener;
  onDropMember(userId: string): void;
  onPersonMenu(personId: string, x: number, y: number): void;
  onWatch(personId: string): void;
}

function carriesMember(event: DragEvent): boolean {
  return Array.from(event.dataTransfer.types).includes(kMemberDragType);
}

export function VoiceChannelItem(props: VoiceChannelItemProps) {
  const [over, setOver] = useState(false);
  const chatLabel = translate('{channel} sohbetini aç', { channel: props.name });
  return (
    <li
      className="voice-channel"
      data-drop={over || undefined}
      onDragOver={(event) => {
        if (!carriesMember(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'move';
        setOver(true);
      }}
      onDragLeave={(event) => {
        if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) setOver(false);
      }}
      onDrop={(event) => {
        if (!carriesMember(event)) return;
        event.preventDefault();
        setOver(false);
        const userId = event.dataTransfer.getData(kMemberDragType);
        if (userId && !props.memberIds.includes(userId)) props.onDropMember(userId);
      }}
    >
      <div className="channel-row">
        <button
          type="button"
          className="channel"
          aria-current={props.highlighted ? 'true' : undefined}
          data-unread={props.unread || undefined}
          onClick={props.onPress}
          onContextMenu={contextMenu(props.onMenu)}
        >
          <SpeakerIcon />
          <span className="channel-name">{props.name}</span>
          {over && <span className="drop-hint">{translate('buraya bırak')}</span>}
          {props.people.length > 0 && <span className="channel-count">{props.people.length}</span>}
          {props.unread && <UnreadDot />}
        </button>
        <button
          type="button"
          className="icon-btn small channel-chat"
          data-open={props.chatOpen || undefined}
          title={translate('Kanal sohbetini aç')}
          aria-label={chatLabel}
          onClick={props.onOpenChat}
        >
          <ChatIcon />
        </button>
      </div>
      {props.people.length > 0 && (
        <ul className="voice-people">
          {props.people.map((person) => (
            <VoiceMemberRow
              key={person.id}
              person={person}
              onMenu={(x, y) => props.onPersonMenu(person.id, x, y)}
              onWatch={() => props.onWatch(person.id)}
            />
          ))}
        </ul>
      )}
    </li>
  );
}

export interface VoiceMemberRowProps {
  person: VoicePerson;
  onMenu: MenuOpener;
  onWatch(): void;
}

export function VoiceMemberRow({ person, onMenu, onWatch }: VoiceMemberRowProps) {
  const body = (
    <>
      {person.avatar}
      <span className="person-lines">
        <span className="person-name">{person.name}</span>
        {person.game !== null && (
          <span className="person-game">{translate('{game} oynuyor', { game: person.game })}</span>
        )}
      </span>
      {person.sharing && <LiveBadge small />}
      {person.serverMuted ? (
        <span className="badge-danger">{translate('Herkes için susturuldu')}</span>
      ) : (
        person.muted && (
          <span className="person-flag" title={translate('Sessizde')} aria-label={translate('Sessizde')}>
            <MicOffIcon />
          </span>
        )
      )}
    </>
  );
  return (
    <li className="voice-person" data-speaking={person.speaking || undefined} data-person={person.id}>
      {person.self ? (
        <div className="person-row">{body}</div>
      ) : (
        <button
          type="button"
          className="person-row"
          draggable={person.draggable}
          onDragStart={(event) => {
            event.dataTransfer.setData(kMemberDragType, person.id);
            event.dataTransfer.effectAllowed = 'move';
          }}
          onClick={(event) => {
            // A press from the keyboard has no pointer: the menu opens at the row's lower left.
            if (event.detail === 0) {
              const rect = event.currentTarget.getBoundingClientRect();
              onMenu(rect.left, rect.bottom);
            } else {
              onMenu(event.clientX, event.clientY);
            }
          }}
          onContextMenu={contextMenu(onMenu)}
        >
          {body}
        </button>
      )}
      {person.canWatch && (
        <button type="button" className="btn btn-quiet watch-btn" onClick={onWatch}>
          {translate('İzle')}
        </button>
      )}
    </li>
  );
}
