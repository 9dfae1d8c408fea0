// The page of the mini window: the call's channel and round-trip time, its people with who is
// speaking, and three buttons. It shows what the main window pushes and reports its buttons back.

import { translate } from '../../i18n/translate';
import type { MiniAction, MiniViewRecord } from '../../services/mini_window';
import { avatarColor } from '../Avatar';
import { LineIcon } from '../LineIcon';
import './periphery.css';

export interface MiniViewProps {
  view: MiniViewRecord | null;
  onAction(action: MiniAction): void;
  onDrag(): void;
}

function MutedIcon() {
  return (
    <LineIcon size={14}>
      <path d="M9 5a3 3 0 0 1 6 0v5M15 12.5A3 3 0 0 1 9 11V9M5 11a7 7 0 0 0 11.5 5.3M19 11a7 7 0 0 1-.6 2.8M12 18v3M3 3l18 18" />
    </LineIcon>
  );
}

export function MiniViewScreen({ view, onAction, onDrag }: MiniViewProps) {
  const muted = view?.muted ?? false;
  const deafened = view?.deafened ?? false;
  return (
    <div className="mini-view">
      <header
        className="mini-head"
        onPointerDown={(event) => {
          if (event.target === event.currentTarget || !(event.target instanceof HTMLButtonElement)) onDrag();
        }}
      >
        <span className="name">{view && view.channel !== '' ? view.channel : 'Morvo'}</span>
        {view?.rttMs != null && <span className="rtt tabular">{Math.round(view.rttMs)} ms</span>}
        <button
          type="button"
          className="icon-btn"
          aria-label={translate('Mini pencereyi kapat')}
          title={translate('Mini pencereyi kapat')}
          onClick={() => onAction('close')}
        >
          <LineIcon size={14}>
            <path d="M6 6l12 12M18 6L6 18" />
          </LineIcon>
        </button>
      </header>
      <ul className="mini-people">
        {(view?.people ?? []).map((person) => (
          <li key={person.id} className={person.speaking ? 'speaking' : undefined}>
            <span className="mini-badge" style={{ background: avatarColor(person.name) }} aria-hidden="true">
              {person.name.charAt(0).toLocaleUpperCase()}
            </span>
            <span>{person.name}</span>
            {person.muted && (
              <span className="muted-icon" role="img" aria-label={translate('Sessizde')}>
                <MutedIcon />
              </span>
            )}
          </li>
        ))}
      </ul>
      <div className="mini-controls">
        <button type="button" className={muted ? 'on' : undefined} onClick={() => onAction('mute')}>
          {muted ? translate('Mikrofonu aç') : translate('Sustur')}
        </button>
        <button type="button" className={deafened ? 'on' : undefined} onClick={() => onAction('deafen')}>
          {deafened ? translate('Sesi aç') : translate('Sesi kapat')}
        </button>
        <button type="button" onClick={() => onAction('open')}>
          {translate("Morvo'ı aç")}
        </button>
      </div>
    </div>
  );
}
