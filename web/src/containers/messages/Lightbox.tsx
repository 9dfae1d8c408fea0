// One picture over the whole window, fitted into it. Escape, a press beside the picture or
// "Kapat" closes it.

import { useEffect, useRef } from 'react';
import { translate } from '../../i18n/translate';
import type { Id } from '../../services/records';
import { AttachmentImage } from './AttachmentImage';

export function Lightbox({ id, onClose }: { id: Id; onClose(): void }) {
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    close.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div
      className="lightbox"
      role="dialog"
      aria-modal="true"
      aria-label={translate('Görsel')}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <AttachmentImage id={id} />
      <button ref={close} type="button" className="btn lightbox-close" onClick={onClose}>
        {translate('Kapat')}
      </button>
    </div>
  );
}
