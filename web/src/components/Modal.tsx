// A dialog over the whole window: a titled sheet above a dimmed backdrop. Escape, a press on
// the backdrop or the close button end it through `onClose`.

import { useEffect, useRef, type ReactNode } from 'react';
import { translate } from '../i18n/translate';
import './servers/servers.css';

export interface ModalProps {
  /** Service text (a server's name) is fine: it is rendered as text. */
  title: string;
  wide?: boolean;
  onClose(): void;
  children?: ReactNode;
}

export function Modal({ title, wide, onClose, children }: ModalProps) {
  const sheet = useRef<HTMLDivElement>(null);
  const latestClose = useRef(onClose);
  useEffect(() => {
    latestClose.current = onClose;
  }, [onClose]);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') latestClose.current();
    };
    window.addEventListener('keydown', onKey, true);
    // The first field takes the focus, else the sheet itself, so Tab starts inside.
    const first = sheet.current?.querySelector<HTMLElement>('input, textarea, select');
    (first ?? sheet.current)?.focus();
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);
  return (
    <div
      className="scrim modal-scrim"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={sheet}
        className={wide ? 'sheet modal modal-wide' : 'sheet modal'}
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
      >
        <header className="modal-head">
          <h2>{title}</h2>
          <button
            type="button"
            className="icon-btn"
            aria-label={translate('Kapat')}
            title={translate('Kapat (Esc)')}
            onClick={onClose}
          >
            <svg
              width="20"
              height="20"
              viewBox="0 0 24 24"
              fill="none"
              stroke="currentColor"
              strokeWidth="2"
              aria-hidden="true"
            >
              <path d="M6 6l12 12M18 6L6 18" />
            </svg>
          </button>
        </header>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
