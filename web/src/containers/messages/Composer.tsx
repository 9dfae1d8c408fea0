// The message box under a conversation: Enter sends (not while an input method composes),
// Shift+Enter starts a new line; pictures come from the chooser or the clipboard (and, through
// the conversation, from a drop). Sends run one at a time; a failed send gives its text and
// pictures back, or, when its conversation was left meanwhile, releases the pictures and keeps
// the text until that conversation opens again.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { isSendKey, restoredDraft } from '../../components/messages/draft';
import { insertMention, mentionChoices, mentionQuery, type MentionQuery } from '../../components/messages/mentions';
import { kMaxPicturesPerMessage } from '../../components/messages/pending_pictures';
import { SendQueue } from '../../components/messages/send_queue';
import { translate } from '../../i18n/translate';
import { sendDraft } from '../../services/message_send';
import type { Message } from '../../services/records';
import { sendTyping } from '../../services/realtime';
import { useMessagesStore } from '../../stores/messages';
import { useServersStore } from '../../stores/servers';
import { PictureIcon } from '../../components/ActionIcons';
import type { ConversationTarget } from './Conversation';
import { errorText } from './Conversation';
import type { PendingPictures } from './use_pending_pictures';

export const kMaxMessageLength = 2000;
const kMaxBoxHeightPx = 160;
const kPictureTypes = 'image/jpeg,image/png,image/webp,image/gif';

export interface ComposerProps {
  target: ConversationTarget;
  /** The message being answered (channels only). */
  replyTo: Message | null;
  onCancelReply(): void;
  /** The answer of a send from this conversation, already added to the messages. */
  onSent(message: Message): void;
  onError(text: string | null): void;
  pending: PendingPictures;
}

export function Composer({ target, replyTo, onCancelReply, onSent, onError, pending }: ComposerProps) {
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  /** The "@" being typed at the caret (channels only); null while none is, or after Escape. */
  const [mention, setMention] = useState<MentionQuery | null>(null);
  const [choice, setChoice] = useState(0);
  const members = useServersStore((s) => s.members);
  const choices = useMemo(() => (mention ? mentionChoices(members, mention.typed) : []), [mention, members]);
  const box = useRef<HTMLTextAreaElement>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const lastLength = useRef(0);
  const pendingNow = useRef(pending);
  pendingNow.current = pending;
  // The send reads the box when it starts, so a queued send takes what was typed meanwhile.
  const textNow = useRef('');
  const targetNow = useRef(target);
  targetNow.current = target;
  const replyNow = useRef(replyTo);
  replyNow.current = replyTo;
  /** False once the composer is gone (its conversation closed). */
  const open = useRef(false);
  const callbacks = useRef({ onSent, onError });
  callbacks.current = { onSent, onError };

  const replaceText = (value: string) => {
    textNow.current = value;
    setText(value);
  };

  const queue = useMemo(
    () =>
      new SendQueue(async () => {
        const taken = textNow.current;
        const content = taken.trim();
        if (content === '' && pendingNow.current.pictures.length === 0) return true;
        const to = targetNow.current;
        const reply = replyNow.current;
        const pictures = pendingNow.current.take();
        replaceText('');
        callbacks.current.onError(null);
        setSending(true);
        try {
          const message = await sendDraft(
            { id: to.id, unreadKey: to.unreadKey, ...(to.friend ? { friendId: to.friend.id } : {}) },
            { text: content, pictures: pictures.map((p) => p.file), ...(reply ? { replyToId: reply.id } : {}) },
          );
          if (targetNow.current.id === to.id) callbacks.current.onSent(message);
          pendingNow.current.release(pictures);
          return true;
        } catch (error) {
          const failure = errorText(error, translate('Mesaj gönderilemedi'));
          if (!open.current || targetNow.current.id !== to.id) {
            // The conversation was left meanwhile: the pictures' previews have no list to go back
            // to, and the text waits for the conversation to open again.
            pendingNow.current.release(pictures);
            useMessagesStore.getState().keepReturned(to.id, { text: taken, error: failure });
            return false;
          }
          callbacks.current.onError(failure);
          replaceText(restoredDraft(taken, textNow.current));
          pendingNow.current.giveBack(pictures);
          return false;
        } finally {
          setSending(false);
        }
      }),
    [],
  );

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  useEffect(() => {
    const returned = useMessagesStore.getState().takeReturned(target.id);
    replaceText(returned?.text ?? '');
    if (returned) {
      callbacks.current.onError(
        translate('Bu konuşmadan çıktıktan sonra mesajın gönderilemedi ({error}). Metni kutuya geri koyduk.', {
          error: returned.error,
        }),
      );
    }
    box.current?.focus();
  }, [target.id]);

  useEffect(() => {
    if (replyTo) box.current?.focus();
  }, [replyTo]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    // Growing needs no reset: the box only measures itself. Only a shrinking text goes back to
    // the natural height first, which lays out the page around the box again (slow beside a
    // long conversation), so typing forward never does.
    if (el.value.length < lastLength.current) el.style.height = 'auto';
    lastLength.current = el.value.length;
    if (el.scrollHeight !== el.clientHeight || el.style.height === 'auto') {
      el.style.height = `${Math.min(el.scrollHeight, kMaxBoxHeightPx)}px`;
    }
  }, [text]);

  /** Looks at the text before the caret again after an edit or a caret move. */
  const followCaret = (el: HTMLTextAreaElement) => {
    if (target.friend) return;
    const next = el.selectionStart === el.selectionEnd ? mentionQuery(el.value, el.selectionStart) : null;
    setMention((current) => (current?.start === next?.start && current?.typed === next?.typed ? current : next));
  };
  useEffect(() => setChoice(0), [mention]);

  const chooseMention = (username: string) => {
    const el = box.current;
    if (!el || !mention) return;
    const inserted = insertMention(el.value, mention, el.selectionStart, username);
    replaceText(inserted.text);
    setMention(null);
    requestAnimationFrame(() => {
      el.focus();
      el.setSelectionRange(inserted.caret, inserted.caret);
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (choices.length > 0 && !event.nativeEvent.isComposing) {
      const step = event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
      if (step !== 0) {
        event.preventDefault();
        setChoice((c) => (c + step + choices.length) % choices.length);
        return;
      }
      if ((event.key === 'Enter' && !event.shiftKey) || event.key === 'Tab') {
        event.preventDefault();
        chooseMention(choices[choice]!.username);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setMention(null);
        return;
      }
    }
    if (event.key === 'Escape' && replyTo) {
      event.preventDefault();
      onCancelReply();
      return;
    }
    if (!isSendKey({ ...event, isComposing: event.nativeEvent.isComposing })) return;
    event.preventDefault();
    queue.request();
  };

  const placeholder = target.friend
    ? translate('{name} kişisine yaz', { name: target.name })
    : translate('#{channel} kanalına yaz', { channel: target.name });
  return (
    <form
      className="composer"
      onSubmit={(event) => {
        event.preventDefault();
        queue.request();
      }}
    >
      {replyTo && (
        <div className="reply-bar">
          <span>
            {translate('Yanıtlanan:')} <strong>{replyTo.author_name}</strong>
          </span>
          <button type="button" className="icon-btn" onClick={onCancelReply}>
            {translate('Yanıtı iptal et')}
          </button>
        </div>
      )}
      {choices.length > 0 && (
        <ul className="mention-list" role="listbox">
          {choices.map((member, i) => (
            <li
              key={member.id}
              role="option"
              aria-selected={i === choice}
              onMouseDown={(event) => {
                event.preventDefault();
                chooseMention(member.username);
              }}
            >
              <strong>{member.display_name}</strong> <span className="muted">@{member.username}</span>
            </li>
          ))}
        </ul>
      )}
      {pending.pictures.length > 0 && (
        <ul className="pending-pictures">
          {pending.pictures.map((picture) => (
            <li key={picture.key} className="pending-picture">
              <img src={picture.url} alt="" />
              <button
                type="button"
                className="icon-btn"
                disabled={sending}
                aria-label={translate('Görseli kaldır')}
                onClick={() => pending.remove(picture.key)}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <input
        ref={chooser}
        type="file"
        accept={kPictureTypes}
        multiple
        hidden
        onChange={(event) => {
          pending.add(Array.from(event.target.files ?? []));
          event.target.value = '';
        }}
      />
      <button
        type="button"
        className="icon-btn"
        disabled={pending.pictures.length >= kMaxPicturesPerMessage}
        title={translate('Görsel ekle')}
        aria-label={translate('Görsel ekle')}
        onClick={() => chooser.current?.click()}
      >
        <PictureIcon />
      </button>
      <textarea
        ref={box}
        rows={1}
        value={text}
        maxLength={kMaxMessageLength}
        placeholder={placeholder}
        aria-label={placeholder}
        onChange={(event) => {
          replaceText(event.target.value);
          followCaret(event.target);
          if (!target.friend && event.target.value.trim() !== '') sendTyping(target.id);
        }}
        onKeyDown={onKeyDown}
        onKeyUp={(event) => {
          if (event.key === 'ArrowLeft' || event.key === 'ArrowRight' || event.key === 'Home' || event.key === 'End')
            followCaret(event.currentTarget);
        }}
        onClick={(event) => followCaret(event.currentTarget)}
        onBlur={() => setMention(null)}
        onPaste={(event) => {
          const files = Array.from(event.clipboardData.files).filter((f) => f.type.startsWith('image/'));
          if (files.length === 0) return;
          event.preventDefault();
          pending.add(files);
        }}
      />
      <button
        type="submit"
        className="btn btn-primary"
        disabled={sending || (text.trim() === '' && pending.pictures.length === 0)}
      >
        {translate('Gönder')}
      </button>
    </form>
  );
}
