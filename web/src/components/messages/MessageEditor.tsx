// In-place editing of one's own message: Enter saves the trimmed text, Escape gives up. The box
// is as wide as the message and as tall as its text.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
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

  // As tall as the text once wrapped to the box's width (the rows count only line breaks); the
  // style sheet caps it at six lines.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${el.scrollHeight + el.offsetHeight - el.clientHeight}px`;
  }, [text]);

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
