// The context menu of a channel: read mark, notifications, the voice channel's chat, moving
// everyone, and the owner's rename and delete.

import { useRef, useState } from 'react';
import { translate } from '../../i18n/translate';
import { channelMenuAt } from '../menu_placement';
import { useConfirm } from '../ConfirmButton';
import { useDismiss } from '../use_dismiss';
import { useMenuAction } from './use_menu_action';

export interface ChannelMenuProps {
  x: number;
  y: number;
  name: string;
  type: 'text' | 'voice';
  unread: boolean;
  muted: boolean;
  /** Other voice channels people can be moved to; empty hides "move everyone". */
  moveTargets: ReadonlyArray<{ id: string; name: string }>;
  canRename: boolean;
  onMarkRead(): void;
  onToggleMute(): void;
  onOpenChat(): void;
  onMoveEveryone(channelId: string): void;
  /** Trimmed, changed, non-blank names only. */
  onRename(name: string): Promise<void>;
  onDelete(): Promise<void>;
  onClose(): void;
}

export function ChannelMenu(props: ChannelMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, true, props.onClose);
  const [showTargets, setShowTargets] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const deletion = useConfirm();
  const action = useMenuAction();
  const at = channelMenuAt(props.x, props.y, window.innerWidth, window.innerHeight);
  const act = (fn: () => void) => () => {
    fn();
    props.onClose();
  };

  const saveName = () => {
    const name = (renaming ?? '').trim();
    if (name === '' || name === props.name) {
      props.onClose();
      return;
    }
    action.run(() => props.onRename(name), props.onClose);
  };

  return (
    <div
      ref={ref}
      className="menu"
      role="menu"
      aria-label={props.name}
      style={{ left: at.left, top: at.top, width: 240 }}
    >
      <button type="button" role="menuitem" disabled={!props.unread || action.busy} onClick={act(props.onMarkRead)}>
        {translate('Okundu işaretle')}
      </button>
      <button type="button" role="menuitem" disabled={action.busy} onClick={act(props.onToggleMute)}>
        {translate(props.muted ? 'Bildirimleri aç' : 'Bildirimleri sustur')}
      </button>
      {props.type === 'voice' && (
        <button type="button" role="menuitem" disabled={action.busy} onClick={act(props.onOpenChat)}>
          {translate('Kanal sohbetini aç')}
        </button>
      )}
      {props.moveTargets.length > 0 && (
        <>
          <button
            type="button"
            role="menuitem"
            aria-expanded={showTargets}
            disabled={action.busy}
            onClick={() => setShowTargets(!showTargets)}
          >
            {translate('Herkesi şuraya taşı')}
          </button>
          {showTargets &&
            props.moveTargets.map((target) => (
              <button
                key={target.id}
                type="button"
                role="menuitem"
                className="menu-sub"
                onClick={act(() => props.onMoveEveryone(target.id))}
              >
                {target.name}
              </button>
            ))}
        </>
      )}
      {props.canRename && (
        <>
          <hr />
          {renaming === null ? (
            <button type="button" role="menuitem" disabled={action.busy} onClick={() => setRenaming(props.name)}>
              {translate('Yeniden adlandır')}
            </button>
          ) : (
            <form
              className="menu-form"
              onSubmit={(event) => {
                event.preventDefault();
                saveName();
              }}
            >
              <input
                className="input"
                aria-label={translate('{channel} kanalının adı', { channel: props.name })}
                value={renaming}
                maxLength={40}
                autoFocus
                onChange={(e) => setRenaming(e.target.value)}
              />
              <button type="submit" className="btn btn-primary" disabled={action.busy}>
                {translate('Kaydet')}
              </button>
            </form>
          )}
          <button
            type="button"
            role="menuitem"
            className="danger"
            disabled={action.busy}
            onClick={() => deletion.press(() => action.run(props.onDelete, props.onClose))}
          >
            {deletion.armed ? translate('Emin misin? Mesajları da silinir') : translate('Kanalı sil')}
          </button>
        </>
      )}
      {action.error !== null && (
        <p className="error menu-error" role="alert">
          {action.error}
        </p>
      )}
    </div>
  );
}
