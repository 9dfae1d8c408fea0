// In-place editing of one's own message: Enter saves the trimmed text, Escape gives up.

import { useEffect, useRef, useState } from 'react';
import { translate } from '../../i18n/translate';
import { isSendKey } from './draft';

export const kMaxEditLines = 6;

export interface MessageEditorProps {
  initial: string;
  maxLength: number;
  /** Saves a changed, non-empty text; rejects to keep the box open. */
  onSave(text: string): Promise<void>;
  onClose(): void;
}

export function MessageEditor({ initial, maxLength, onSave, onClose }: MessageEditorProps) {
  const [text, setText] = useState(initial);
  const [saving, setSaving] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);

  const save = () => {
    const trimmed = text.trim();
    if (trimmed === '' || trimmed === initial) {
      onClose();
      return;
    }
    setSaving(true);
    onSave(trimmed).then(onClose, () => setSaving(false));
  };

  return (
    <div className="message-editor">
      <textarea
        ref={box}
        value={text}
        maxLength={maxLength}
        rows={Math.min(text.split('\n').length, kMaxEditLines)}
        readOnly={saving}
        aria-label={translate('Düzenle')}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.preventDefault();
            onClose();
          } else if (isSendKey({ ...event, isComposing: event.nativeEvent.isComposing })) {
            event.preventDefault();
            save();
          }
        }}
      />
      <p className="message-editor-hint">{translate('Enter kaydeder, Esc vazgeçer.')}</p>
    </div>
  );
}
