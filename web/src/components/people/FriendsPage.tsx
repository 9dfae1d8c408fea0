// The friends page of the home view: the tabs over the friend lists and requests, each person
// as a row with their actions, and the add-friend form. Names come from the service and are
// only ever rendered as text.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import type { Id, Person, Relations } from '../../services/records';
import { ConfirmButton } from '../ConfirmButton';
import { failureText } from '../use_form_action';
import './people.css';

export type FriendsTab = 'online' | 'all' | 'pending' | 'blocked' | 'add';

export interface FriendActions {
  message(userId: Id): void;
  remove(userId: Id): Promise<void>;
  block(userId: Id): Promise<void>;
  accept(userId: Id): Promise<void>;
  unblock(userId: Id): Promise<void>;
  /** Sends a request; the answer's status and the person asked. */
  request(username: string): Promise<{ status: string; user: Person }>;
}

export interface FriendsPageProps {
  relations: Relations;
  /** The friends, already in their display order. */
  sortedFriends: ReadonlyArray<Person>;
  ownUsername: string;
  statusText(person: Person): string;
  avatar(person: Person, withDot: boolean): ReactNode;
  actions: FriendActions;
}

export function PersonRow(props: { person: Person; avatar: ReactNode; detail: string; children?: ReactNode }) {
  const { person } = props;
  return (
    <li className="friend-row" data-testid="friend-row" data-user={person.id}>
      {props.avatar}
      <span className="friend-lines">
        <span className="friend-name">
          {person.display_name} <span className="friend-username">@{person.username}</span>
        </span>
        <span className="friend-detail">{props.detail}</span>
      </span>
      <span className="friend-actions">{props.children}</span>
    </li>
  );
}

export function FriendsPage(props: FriendsPageProps) {
  const { relations, sortedFriends, actions } = props;
  const [tab, setTab] = useState<FriendsTab>(() => (relations.friends.length > 0 ? 'online' : 'add'));
  const [error, setError] = useState<string | null>(null);

  const act = (action: () => Promise<void>) => () => {
    setError(null);
    action().catch((failure: unknown) => setError(failureText(failure)));
  };

  const incoming = relations.incoming.length;
  const tabs: Array<[Exclude<FriendsTab, 'add'>, string]> = [
    ['online', translate('Çevrimiçi')],
    ['all', translate('Tümü')],
    ['pending', translate('Bekleyen')],
    ['blocked', translate('Engellenenler')],
  ];

  const friendRow = (person: Person) => (
    <PersonRow key={person.id} person={person} avatar={props.avatar(person, true)} detail={props.statusText(person)}>
      <button type="button" className="btn btn-quiet" onClick={() => actions.message(person.id)}>
        {translate('Mesaj gönder')}
      </button>
      <ConfirmButton className="btn btn-quiet" onConfirm={act(() => actions.remove(person.id))}>
        {translate('Arkadaşlıktan çıkar')}
      </ConfirmButton>
      <ConfirmButton onConfirm={act(() => actions.block(person.id))}>{translate('Engelle')}</ConfirmButton>
    </PersonRow>
  );

  let body: ReactNode;
  const list = (rows: ReactNode[], empty: string) =>
    rows.length > 0 ? <ul className="friend-list">{rows}</ul> : <p className="friend-empty">{empty}</p>;
  const noFriends = translate('Henüz arkadaşın yok. Kullanıcı adıyla birini ekleyebilirsin.');
  switch (tab) {
    case 'online':
      body = list(
        sortedFriends.filter((p) => p.online).map(friendRow),
        sortedFriends.length > 0 ? translate('Şu an çevrimiçi arkadaşın yok.') : noFriends,
      );
      break;
    case 'all':
      body = list(sortedFriends.map(friendRow), noFriends);
      break;
    case 'pending':
      body = list(
        [
          ...relations.incoming.map((person) => (
            <PersonRow
              key={person.id}
              person={person}
              avatar={props.avatar(person, false)}
              detail={translate('Gelen istek')}
            >
              <button type="button" className="btn btn-primary" onClick={act(() => actions.accept(person.id))}>
                {translate('Kabul et')}
              </button>
              <button type="button" className="btn btn-quiet" onClick={act(() => actions.remove(person.id))}>
                {translate('Reddet')}
              </button>
              <ConfirmButton onConfirm={act(() => actions.block(person.id))}>{translate('Engelle')}</ConfirmButton>
            </PersonRow>
          )),
          ...relations.outgoing.map((person) => (
            <PersonRow
              key={person.id}
              person={person}
              avatar={props.avatar(person, false)}
              detail={translate('Gönderilen istek')}
            >
              <button type="button" className="btn btn-quiet" onClick={act(() => actions.remove(person.id))}>
                {translate('İptal et')}
              </button>
            </PersonRow>
          )),
        ],
        translate('Bekleyen istek yok.'),
      );
      break;
    case 'blocked':
      body = list(
        relations.blocked.map((person) => (
          <PersonRow
            key={person.id}
            person={person}
            avatar={props.avatar(person, false)}
            detail={translate('Engellendi')}
          >
            <button type="button" className="btn btn-quiet" onClick={act(() => actions.unblock(person.id))}>
              {translate('Engeli kaldır')}
            </button>
          </PersonRow>
        )),
        translate('Kimseyi engellemedin.'),
      );
      break;
    case 'add':
      body = <AddFriendForm ownUsername={props.ownUsername} request={actions.request} />;
      break;
    default: {
      const never: never = tab;
      throw new Error(`unknown tab ${String(never)}`);
    }
  }

  return (
    <section className="friends-page" aria-label={translate('Arkadaşlar')}>
      <header className="main-head friends-head">
        <span className="friends-title">{translate('Arkadaşlar')}</span>
        <nav className="friends-tabs" aria-label={translate('Arkadaş listesi bölümleri')}>
          {tabs.map(([id, label]) => (
            <button
              key={id}
              type="button"
              className="friends-tab"
              aria-pressed={tab === id}
              data-tab={id}
              onClick={() => setTab(id)}
            >
              {label}
              {id === 'pending' && incoming > 0 && (
                <span className="count-badge" data-testid="pending-badge">
                  {incoming}
                </span>
              )}
            </button>
          ))}
          <button
            type="button"
            className="btn btn-primary friends-add"
            aria-pressed={tab === 'add'}
            data-tab="add"
            onClick={() => setTab('add')}
          >
            {translate('Arkadaş ekle')}
          </button>
        </nav>
      </header>
      {error !== null && (
        <p className="error friends-error" role="alert">
          {error}
        </p>
      )}
      <div className="main-body friends-body">{body}</div>
    </section>
  );
}

export function AddFriendForm(props: {
  ownUsername: string;
  request(username: string): Promise<{ status: string; user: Person }>;
}) {
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<{ ok: boolean; text: string } | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);

  const submit = async () => {
    setBusy(true);
    setResult(null);
    try {
      // Names are looked up exactly: spaces picked up while pasting would make a valid name miss.
      const answer = await props.request(name.trim());
      setName('');
      const values = { name: answer.user.display_name };
      setResult({
        ok: true,
        text:
          answer.status === 'accepted'
            ? translate('{name} artık arkadaşın.', values)
            : translate('{name} kişisine istek gönderildi.', values),
      });
    } catch (failure) {
      setResult({ ok: false, text: failureText(failure) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="add-friend"
      onSubmit={(event) => {
        event.preventDefault();
        if (name.trim() !== '' && !busy) void submit();
      }}
    >
      <h3>{translate('Kullanıcı adıyla arkadaş ekle')}</h3>
      <p className="hint">{translate('Kullanıcı adını tam olarak yaz. Karşı taraf kabul edince arkadaş olursunuz.')}</p>
      <div className="add-friend-line">
        <input
          ref={field}
          name="friendUsername"
          aria-label={translate('Kullanıcı adı')}
          placeholder={translate('Kullanıcı adı')}
          maxLength={40}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          autoComplete="off"
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <button type="submit" className="btn btn-primary" disabled={busy || name.trim() === ''}>
          {busy ? translate('Gönderiliyor…') : translate('İstek gönder')}
        </button>
      </div>
      {result !== null && (
        <p className={result.ok ? 'notice' : 'error'} role={result.ok ? 'status' : 'alert'}>
          {result.text}
        </p>
      )}
      <p className="hint">{translate('Senin kullanıcı adın: {username}', { username: props.ownUsername })}</p>
    </form>
  );
}
