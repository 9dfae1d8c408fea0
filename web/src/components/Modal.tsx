// A dialog over the whole window: a titled sheet above a dimmed backdrop, or (`full`) a layer
// that covers the window with an optional column beside the titled area. Escape, a press on the
// backdrop or the close button end it through `onClose`.
//
// Escape goes to the topmost open dialog only: a dialog opened from inside another one closes
// alone, and the one below stays. The key is seen in the capture phase, so a focused field
// inside the dialog cannot keep it.

import { useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { translate } from '../i18n/translate';
import { LineIcon } from './LineIcon';
import './servers/servers.css';

export interface ModalProps {
  /** Service text (a server's name) is fine: it is rendered as text. */
  title: string;
  wide?: boolean;
  /** Cover the whole window instead of a centred sheet. */
  full?: boolean;
  /** The dialog's accessible name when it differs from the shown title. */
  label?: string;
  /** Accessible name of the close button (default "Kapat"). */
  closeLabel?: string;
  /** A column drawn to the left of the title and content (full layout). */
  side?: ReactNode;
  onClose(): void;
  children?: ReactNode;
}

// Open dialogs, oldest first; only the last one answers Escape.
const openDialogs: Array<{ close(): void }> = [];

function onEscape(event: KeyboardEvent): void {
  if (event.key !== 'Escape') return;
  const top = openDialogs[openDialogs.length - 1];
  if (top) top.close();
}

export function Modal({ title, wide, full, label, closeLabel, side, onClose, children }: ModalProps) {
  const sheet = useRef<HTMLDivElement>(null);
  const latestClose = useRef(onClose);
  useEffect(() => {
    latestClose.current = onClose;
  }, [onClose]);
  useEffect(() => {
    const entry = { close: () => latestClose.current() };
    openDialogs.push(entry);
    if (openDialogs.length === 1) window.addEventListener('keydown', onEscape, true);
    // The first field takes the focus, else the sheet itself, so Tab starts inside.
    const first = full ? null : sheet.current?.querySelector<HTMLElement>('input, textarea, select');
    (first ?? sheet.current)?.focus();
    return () => {
      const index = openDialogs.indexOf(entry);
      if (index >= 0) openDialogs.splice(index, 1);
      if (openDialogs.length === 0) window.removeEventListener('keydown', onEscape, true);
    };
  }, [full]);
  // A full layer shows one page at a time under its title (a settings section): a new page starts
  // at its top, not at the scroll position the previous one was left at.
  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (body.current) body.current.scrollTop = 0;
  }, [title]);
  const closeButton = (
    <button
      type="button"
      className="icon-btn"
      aria-label={closeLabel ?? translate('Kapat')}
      title={translate('Kapat (Esc)')}
      onClick={onClose}
    >
      <LineIcon size={20}>
        <path d="M6 6l12 12M18 6L6 18" />
      </LineIcon>
    </button>
  );
  if (full) {
    return (
      <div
        ref={sheet}
        className="scrim modal-full"
        role="dialog"
        aria-modal="true"
        aria-label={label ?? title}
        tabIndex={-1}
      >
        {side}
        <div className="modal-full-main">
          <header className="modal-full-head">
            <h2>{title}</h2>
            {closeButton}
          </header>
          <div ref={body} className="modal-full-body">
            {children}
          </div>
        </div>
      </div>
    );
  }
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
        aria-label={label ?? title}
        tabIndex={-1}
      >
        <header className="modal-head">
          <h2>{title}</h2>
          {closeButton}
        </header>
        <div className="modal-body">{children}</div>
      </div>
    </div>
  );
}
