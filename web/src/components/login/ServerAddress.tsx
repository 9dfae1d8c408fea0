import { useState } from 'react';
import { translate } from '../../i18n/translate';
import { Field } from './Field';

export type Reachability = 'checking' | 'ok' | 'down';

export interface ServerAddressProps {
  serverUrl: string;
  reachability: Reachability;
  onServerUrl(value: string): void;
}

/** The service address under the sign-in and sign-up forms, with the reachability line. */
export function ServerAddress({ serverUrl, reachability, onServerUrl }: ServerAddressProps) {
  const [open, setOpen] = useState(false);
  return (
    <div className="server-address">
      {open ? (
        <Field
          label={translate('Sunucu adresi')}
          name="server"
          value={serverUrl}
          onValue={onServerUrl}
          autoComplete="url"
          spellCheck={false}
          autoFocus
        />
      ) : (
        <button type="button" className="toggle" title={serverUrl} onClick={() => setOpen(true)}>
          {translate('Sunucu: {url}', { url: serverUrl })}
        </button>
      )}
      <ReachabilityLine state={reachability} />
    </div>
  );
}

export function ReachabilityLine({ state }: { state: Reachability }) {
  const text =
    state === 'checking'
      ? translate('Sunucu kontrol ediliyor…')
      : state === 'ok'
        ? translate('Sunucuya bağlanıldı')
        : translate('Sunucuya ulaşılamıyor');
  return (
    <span className="reach" data-state={state} data-testid="reachability">
      <span className="dot" aria-hidden="true" />
      {text}
    </span>
  );
}
