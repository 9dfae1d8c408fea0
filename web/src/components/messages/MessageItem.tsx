// One message: reply quote, group header, text, pictures, reactions and the toolbar of what the
// user may do. A picture's frame takes its size from the message (as wide as the picture, within
// the limit and the room, at the picture's aspect) before the picture itself has arrived.

import { memo, useState, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import type { Id, Message } from '../../services/records';
import { FlagIcon, PencilIcon, ReplyIcon, SmileIcon, TrashIcon } from '../ActionIcons';
import { useConfirm } from '../ConfirmButton';
import { useRovingFocus } from '../roving_focus';
import { MessageEditor } from './MessageEditor';
import { formatMessageTime } from './grouping';
import { mentionsUser, renderMessageText } from './message_text';

export const kPictureMaxWidthPx = 360;
export const kCompactPictureMaxWidthPx = 220;

export const reactionChoices = ['👍', '❤️', '😂', '🔥', '😮', '😢', '👏', '🎮'] as const;

export interface MessageItemProps {
  message: Message;
  ownId: string | null;
  groupStart: boolean;
  /** Locale of the message times. */
  locale: string;
  knownUserNames: ReadonlySet<string>;
  /** The user's own user name, for marking messages that mention them. */
  username: string;
  /** Replies, reactions, editing and reports (channels only). */
  rich: boolean;
  canDelete: boolean;
  /** Own messages in channels. */
  canEdit: boolean;
  editing: boolean;
  maxLength: number;
  onEdit(message: Message | null): void;
  onSaveEdit(message: Message, text: string): Promise<void>;
  onDelete(message: Message): void;
  onReply(message: Message): void;
  onReact(message: Message, emoji: string, on: boolean): void;
  onReport(message: Message): void;
  /** The author's picture, drawn in the group header. */
  renderAvatar(userId: Id, name: string): ReactNode;
  /** Widest a picture is drawn, in CSS pixels. */
  pictureMaxWidthPx: number;
  renderPicture(attachmentId: Id): ReactNode;
  onOpenPicture(attachmentId: Id): void;
}

interface MessageTool {
  label: string;
  icon: ReactNode;
  expanded?: boolean;
  danger?: boolean;
  /** Asking "Emin misin?" before acting on the next press. */
  armed?: boolean;
  onClick(): void;
}

export const MessageItem = memo(function MessageItem(props: MessageItemProps) {
  const { message, ownId, rich } = props;
  const [picking, setPicking] = useState(false);
  // The tools' icons are drawn from the first time the pointer or the focus comes to the message:
  // the toolbar is invisible until then and its buttons keep their size without them, and a page
  // of messages with every icon's vector nodes took about twice as long to come in.
  const [iconsDrawn, setIconsDrawn] = useState(false);
  const drawIcons = iconsDrawn ? undefined : () => setIconsDrawn(true);
  const deletion = useConfirm();
  const reactions = message.reactions ?? [];
  const attachments = message.attachments ?? [];
  // Worked out here rather than by the list, so that only messages that render again pay for it.
  const mentionsMe =
    message.user_id !== ownId && props.username !== '' && mentionsUser(message.content, props.username);
  const tools: MessageTool[] = [];
  if (rich)
    tools.push({
      label: translate('Tepki ekle'),
      icon: <SmileIcon />,
      expanded: picking,
      onClick: () => setPicking((p) => !p),
    });
  if (rich) tools.push({ label: translate('Yanıtla'), icon: <ReplyIcon />, onClick: () => props.onReply(message) });
  if (props.canEdit)
    tools.push({ label: translate('Düzenle'), icon: <PencilIcon />, onClick: () => props.onEdit(message) });
  if (props.canDelete)
    tools.push({
      label: translate('Mesajı sil'),
      icon: <TrashIcon />,
      danger: true,
      armed: deletion.armed,
      onClick: () => deletion.press(() => props.onDelete(message)),
    });
  if (rich && message.user_id !== ownId)
    tools.push({ label: translate('Şikâyet et'), icon: <FlagIcon />, onClick: () => props.onReport(message) });
  const roving = useRovingFocus(tools.length);
  const classes = ['message', props.groupStart ? 'group-start' : '', mentionsMe ? 'mentions-me' : ''];
  return (
    <div
      role="listitem"
      className={classes.join(' ').trim()}
      data-message-id={message.id}
      onMouseEnter={drawIcons}
      onFocus={drawIcons}
    >
      {/* First in the item and floated to its right, so the text, pictures and reactions flow
          beside and below it and never under it; the item is as tall as the toolbar at least, so
          the toolbar never reaches into the next message either. */}
      {tools.length > 0 && (
        // One tab stop for the whole toolbar; the arrow keys move within it.
        <div
          className="message-tools"
          role="toolbar"
          aria-label={translate('Mesaj araçları')}
          onKeyDown={roving.onKeyDown}
        >
          {tools.map((tool, index) => (
            <button
              key={tool.label}
              type="button"
              className={tool.danger ? 'icon-btn message-tool danger' : 'icon-btn message-tool'}
              tabIndex={roving.tabIndexOf(index)}
              data-armed={tool.armed || undefined}
              // While armed the question itself is the name, so a screen reader hears it too.
              title={tool.armed ? undefined : tool.label}
              aria-label={tool.armed ? undefined : tool.label}
              aria-expanded={tool.expanded}
              onFocus={() => roving.focused(index)}
              onClick={tool.onClick}
            >
              {tool.armed ? translate('Emin misin?') : iconsDrawn && tool.icon}
            </button>
          ))}
        </div>
      )}
      {message.reply_to && (
        <div className="message-quote">
          <strong>{message.reply_to.author_name}</strong> <span>{message.reply_to.content || translate('görsel')}</span>
        </div>
      )}
      {props.groupStart && (
        <div className="message-head">
          {props.renderAvatar(message.user_id, message.author_name)}
          <strong className="message-author">{message.author_name}</strong>
          <time dateTime={message.created_at}>{formatMessageTime(message.created_at, props.locale)}</time>
        </div>
      )}
      {props.editing ? (
        <MessageEditor
          initial={message.content}
          maxLength={props.maxLength}
          onSave={(text) => props.onSaveEdit(message, text)}
          onClose={() => props.onEdit(null)}
        />
      ) : (
        message.content !== '' && (
          <p className="message-text">
            {renderMessageText(message.content, props.knownUserNames)}
            {message.edited_at && <span className="message-edited"> {translate('(düzenlendi)')}</span>}
          </p>
        )
      )}
      {attachments.length > 0 && (
        <div className="message-pictures">
          {attachments.map((a) => (
            <button
              key={a.id}
              type="button"
              className="message-picture"
              aria-label={translate('Görseli büyüt')}
              style={{ width: Math.min(a.width, props.pictureMaxWidthPx), aspectRatio: `${a.width} / ${a.height}` }}
              onClick={() => props.onOpenPicture(a.id)}
            >
              {props.renderPicture(a.id)}
            </button>
          ))}
        </div>
      )}
      {rich && reactions.length > 0 && (
        <div className="message-reactions">
          {reactions.map((r) => {
            const mine = ownId !== null && r.user_ids.includes(ownId);
            return (
              <button
                key={r.emoji}
                type="button"
                className="reaction"
                aria-pressed={mine}
                aria-label={translate('{emoji}, {count} kişi', { emoji: r.emoji, count: r.user_ids.length })}
                onClick={() => props.onReact(message, r.emoji, !mine)}
              >
                {r.emoji} {r.user_ids.length}
              </button>
            );
          })}
        </div>
      )}
      {picking && (
        <div className="reaction-picker" role="group" aria-label={translate('Tepki ekle')}>
          {reactionChoices.map((emoji) => {
            const mine = ownId !== null && reactions.some((r) => r.emoji === emoji && r.user_ids.includes(ownId));
            return (
              <button
                key={emoji}
                type="button"
                onClick={() => {
                  setPicking(false);
                  props.onReact(message, emoji, !mine);
                }}
              >
                {emoji}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
});
