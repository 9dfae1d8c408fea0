import { translate } from '../i18n/translate';

export interface SignedInSummaryProps {
  displayName: string;
  serverNames: string[];
  /** Messages that arrived live; their text is the service's and is shown as plain text. */
  messages: Array<{ id: string; author: string; content: string }>;
  unreadCount: number;
  onSignOut(): void;
}

export function SignedInSummary(props: SignedInSummaryProps) {
  return (
    <main className="signed-in">
      <h1 data-testid="display-name">{props.displayName}</h1>
      <section aria-label={translate('Sunucular')}>
        <h2>{translate('Sunucular')}</h2>
        <ul data-testid="servers">
          {props.serverNames.map((name) => (
            <li key={name}>{name}</li>
          ))}
        </ul>
      </section>
      <section aria-label={translate('Okunmamış mesaj var')} data-unread={props.unreadCount}>
        <ul data-testid="messages">
          {props.messages.map((m) => (
            <li key={m.id}>
              <strong>{m.author}</strong> {m.content}
            </li>
          ))}
        </ul>
      </section>
      <button className="btn btn-quiet" type="button" onClick={props.onSignOut}>
        {translate('Çıkış yap')}
      </button>
    </main>
  );
}
