// One conversation on screen: its messages with paging and live arrivals, the typing line, the
// error line and the composer, which pictures dropped anywhere on the conversation join. The list follows the end while the user was within 80 px of the
// bottom at the last scroll; loading an older page keeps the visible messages where they were.

import '../../components/messages/messages.css';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { type MessageBlock, messageBlocks } from '../../components/messages/blocks';
import { nextTypingEndMs, typingLineParts, typingNames } from '../../components/messages/grouping';
import { editingIn, MessageBlockView, type SharedItemProps } from '../../components/messages/MessageBlockView';
import { kCompactPictureMaxWidthPx, kPictureMaxWidthPx } from '../../components/messages/MessageItem';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import { loadMessages, loadOlderMessages } from '../../services/conversations';
import type { Id, Message, Person } from '../../services/records';
import { dateLocale, useLanguage } from '../../stores/language';
import { useMessagesStore, type UnreadKey } from '../../stores/messages';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { PersonAvatar } from '../PersonAvatar';
import { AttachmentImage } from './AttachmentImage';
import { Composer, kMaxMessageLength } from './Composer';
import { Lightbox } from './Lightbox';
import { ReportDialog } from './ReportDialog';
import { usePendingPictures } from './use_pending_pictures';

export const kFollowSlackPx = 80;

export interface ConversationTarget {
  id: string;
  /** The channel's name or the friend's display name. */
  name: string;
  unreadKey: UnreadKey;
  /** The server's owner may delete anyone's message in its channels; never in direct messages. */
  canDeleteOthers: boolean;
  /** Set for direct messages. */
  friend?: Person;
}

const kNoMessages: Message[] = [];

export function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export function Conversation({ target, compact = false }: { target: ConversationTarget; compact?: boolean }) {
  const rich = !target.friend;
  const messages = useMessagesStore((s) => s.messages[target.id] ?? kNoMessages);
  const loaded = useMessagesStore((s) => target.id in s.messages);
  const hasOlder = useMessagesStore((s) => s.hasOlder[target.id] ?? false);
  const typers = useMessagesStore((s) => s.typing[target.id]);
  const members = useServersStore((s) => s.members);
  const me = useSessionStore((s) => s.user);
  const language = useLanguage((s) => s.language);
  const [error, setError] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [editingId, setEditingId] = useState<string | null>(null);
  const [replyTo, setReplyTo] = useState<Message | null>(null);
  const [lightbox, setLightbox] = useState<Id | null>(null);
  const [reporting, setReporting] = useState<Message | null>(null);
  const [dragging, setDragging] = useState(false);
  const pending = usePendingPictures(setError);
  const clearPictures = pending.clear;

  const list = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  /** Distance from the bottom to restore after an older page arrives. */
  const keepFromBottom = useRef<number | null>(null);

  // A layout effect, so that it runs before the composer's effects: the composer may put a
  // returned draft's notice on the error line that this clears.
  useLayoutEffect(() => {
    setError(null);
    setEditingId(null);
    setReplyTo(null);
    clearPictures();
    following.current = true;
    keepFromBottom.current = null;
    if (target.id in useMessagesStore.getState().messages) return;
    loadMessages(target.id).catch((e: unknown) => setError(errorText(e, translate('Bir şeyler ters gitti'))));
  }, [target.id, clearPictures]);

  // Blocks handed back from the last drawing, so that held blocks stay the same objects.
  const lastBlocks = useRef<MessageBlock[]>([]);
  const blocks = useMemo(() => (lastBlocks.current = messageBlocks(messages, lastBlocks.current)), [messages]);

  const knownUserNames = useMemo(
    () => new Set(rich ? members.map((m) => m.username.toLowerCase()) : []),
    [rich, members],
  );

  const typingNow = rich ? typingNames(typers, me?.id ?? null, now) : [];
  const typingLine = typingLineParts(typingNow);
  // Look again when the next shown typing mark ends, so the line ends on time. Marks stay in
  // the store after they end: only those still shown may wake the conversation.
  useEffect(() => {
    if (!rich) return undefined;
    const wait = nextTypingEndMs(typers, Date.now());
    if (wait === null) return undefined;
    const timer = setTimeout(() => setNow(Date.now()), wait);
    return () => clearTimeout(timer);
  }, [rich, typers, now]);

  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    if (keepFromBottom.current !== null) {
      el.scrollTop = el.scrollHeight - keepFromBottom.current;
      keepFromBottom.current = null;
    } else if (following.current) {
      el.scrollTop = el.scrollHeight;
    }
  }, [messages, typingLine?.names, typingLine?.verb]);

  // A block is drawn, and takes its real height, only in the frame after it came in (until then
  // it holds a guess); the newest block of a conversation just opened is one. While following the
  // end, stay there whenever the messages' height changes.
  const content = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = list.current;
    const inner = content.current;
    if (!el || !inner || typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(() => {
      if (following.current) el.scrollTop = el.scrollHeight;
    });
    observer.observe(inner);
    return () => observer.disconnect();
  }, []);

  /** A picture that arrived changed the height: stay at the end when following it. */
  const onPictureLoad = useCallback(() => {
    const el = list.current;
    if (el && following.current) el.scrollTop = el.scrollHeight;
  }, []);
  const renderPicture = useCallback((id: Id) => <AttachmentImage id={id} onLoad={onPictureLoad} />, [onPictureLoad]);

  const renderAvatar = useCallback(
    (userId: Id, name: string) => <PersonAvatar userId={userId} name={name} size="sm" />,
    [],
  );

  const onScroll = () => {
    const el = list.current;
    if (!el) return;
    following.current = el.scrollHeight - el.scrollTop - el.clientHeight <= kFollowSlackPx;
  };

  const loadOlder = () => {
    const el = list.current;
    if (el) keepFromBottom.current = el.scrollHeight - el.scrollTop;
    loadOlderMessages(target.id).catch((e: unknown) => {
      keepFromBottom.current = null;
      setError(errorText(e, translate('Bir şeyler ters gitti')));
    });
  };

  const onDelete = useCallback(
    (message: Message) => {
      setError(null);
      const request = target.friend ? api.deleteDirectMessage(message.id) : api.deleteMessage(message.id);
      request.catch((e: unknown) => setError(errorText(e, translate('Bir şeyler ters gitti'))));
    },
    [target.friend],
  );

  const onEdit = useCallback((message: Message | null) => setEditingId(message?.id ?? null), []);

  const onSaveEdit = useCallback(async (message: Message, text: string) => {
    setError(null);
    try {
      useMessagesStore.getState().updateMessage(await api.editMessage(message.id, text));
    } catch (e) {
      setError(errorText(e, translate('Bir şeyler ters gitti')));
      throw e;
    }
  }, []);

  const onReact = useCallback((message: Message, emoji: string, on: boolean) => {
    setError(null);
    api.react(message.id, emoji, on).then(
      (answer) => useMessagesStore.getState().updateMessage(answer),
      (e: unknown) => setError(errorText(e, translate('Bir şeyler ters gitti'))),
    );
  }, []);

  const onSent = useCallback(() => {
    following.current = true;
    setReplyTo(null);
  }, []);

  const closeLightbox = useCallback(() => setLightbox(null), []);

  const locale = dateLocale(language);
  const ownId = me?.id ?? null;
  const username = me?.username ?? '';
  const canDeleteOthers = target.canDeleteOthers;
  const shared = useMemo<SharedItemProps>(
    () => ({
      ownId,
      renderAvatar,
      locale,
      knownUserNames,
      username,
      rich,
      canDeleteOthers,
      maxLength: kMaxMessageLength,
      onEdit,
      onSaveEdit,
      onDelete,
      onReply: setReplyTo,
      onReact,
      pictureMaxWidthPx: compact ? kCompactPictureMaxWidthPx : kPictureMaxWidthPx,
      renderPicture,
      onOpenPicture: setLightbox,
      onReport: setReporting,
    }),
    [
      ownId,
      renderAvatar,
      locale,
      knownUserNames,
      username,
      rich,
      canDeleteOthers,
      onEdit,
      onSaveEdit,
      onDelete,
      onReact,
      compact,
      renderPicture,
    ],
  );
  return (
    <section
      className={['conversation', rich ? '' : 'direct', compact ? 'compact' : '', dragging ? 'dragging' : '']
        .filter(Boolean)
        .join(' ')}
      aria-label={target.name}
      onDragOver={(event) => {
        if (!event.dataTransfer.types.includes('Files')) return;
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDragging(false);
      }}
      onDrop={(event) => {
        if (!event.dataTransfer.types.includes('Files')) return;
        event.preventDefault();
        setDragging(false);
        pending.add(Array.from(event.dataTransfer.files));
      }}
    >
      <div className="message-list" ref={list} onScroll={onScroll}>
        {hasOlder && (
          <button type="button" className="load-older" onClick={loadOlder}>
            {translate('Daha eski mesajları yükle')}
          </button>
        )}
        {loaded && messages.length === 0 && (
          <p className="conversation-empty">
            {target.friend
              ? translate('{name} ile henüz mesajlaşmadınız. İlk mesajı sen yaz.', { name: target.name })
              : translate('Bu kanalda henüz mesaj yok. İlk mesajı sen yaz.')}
          </p>
        )}
        <div className="messages" role="list" ref={content}>
          {blocks.map((block) => (
            <MessageBlockView
              key={block.key}
              block={block}
              editingId={editingIn(block.messages, editingId)}
              shared={shared}
            />
          ))}
        </div>
        {typingLine && (
          <p className="typing-line" aria-live="polite">
            <strong>{typingLine.names}</strong> {translate(typingLine.verb)}
          </p>
        )}
      </div>
      {error !== null && (
        <p className="conversation-error" role="alert">
          {error}
        </p>
      )}
      <Composer
        target={target}
        replyTo={rich ? replyTo : null}
        onCancelReply={() => setReplyTo(null)}
        onSent={onSent}
        onError={setError}
        pending={pending}
      />
      {lightbox !== null && <Lightbox id={lightbox} onClose={closeLightbox} />}
      {reporting !== null && <ReportDialog message={reporting} onClose={() => setReporting(null)} />}
    </section>
  );
}
