// The menu of a person in a voice channel: their volume for this user, profile, friendship,
// and, for those who outrank them, moderation.

import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { formatPercent, translate } from '../../i18n/translate';
import type { Role } from '../../services/records';
import { useConfirm } from '../ConfirmButton';
import { kMemberMenuWidth, memberMenuAt } from '../menu_placement';
import { useDismiss } from '../use_dismiss';
import { useMenuAction } from './use_menu_action';

export type Relation = 'friend' | 'incoming' | 'outgoing' | 'blocked' | 'none';

export interface FriendActions {
  /** Needs the person's member record (their user name); absent without it. */
  add?(): Promise<void>;
  accept(): Promise<void>;
  cancel(): Promise<void>;
  unfriend(): Promise<void>;
  block(): Promise<void>;
  unblock(): Promise<void>;
}

export interface Moderation {
  inVoice: boolean;
  serverMuted: boolean;
  moveTargets: ReadonlyArray<{ id: string; name: string }>;
  /** The owner changes roles. */
  canSetRole: boolean;
  mute(muted: boolean): Promise<void>;
  move(channelId: string): Promise<void>;
  setRole(role: 'admin' | 'member'): Promise<void>;
  disconnect(): Promise<void>;
  remove(): Promise<void>;
}

export interface MemberMenuProps {
  x: number;
  y: number;
  name: string;
  avatar: ReactNode;
  username: string | null;
  role: Role | null;
  relation: Relation;
  /** 0..1 */
  volume: number;
  onVolume(volume: number): void;
  onProfile(): void;
  onMessage(): void;
  friends: FriendActions;
  /** Only when the user outranks the person. */
  moderation: Moderation | null;
  onClose(): void;
}

const kRelationLabel: Record<Relation, string | null> = {
  friend: 'Arkadaşın',
  incoming: 'Sana arkadaşlık isteği gönderdi',
  outgoing: 'İstek gönderildi',
  blocked: 'Engellendi',
  none: null,
};

/** "@ada · Moderatör · Arkadaşın" */
export function memberLine(username: string | null, role: Role | null, relation: Relation): string {
  const parts: string[] = [];
  if (username) parts.push(`@${username}`);
  if (role === 'owner') parts.push(translate('Sahip'));
  if (role === 'admin') parts.push(translate('Moderatör'));
  const relationLabel = kRelationLabel[relation];
  if (relationLabel !== null) parts.push(translate(relationLabel));
  return parts.join(' · ');
}

function ConfirmItem(props: { label: string; disabled: boolean; onConfirm(): void; danger?: boolean }) {
  const { armed, press } = useConfirm();
  return (
    <button
      type="button"
      role="menuitem"
      className={props.danger ? 'danger' : undefined}
      disabled={props.disabled}
      onClick={() => press(props.onConfirm)}
    >
      {armed ? translate('Emin misin?') : props.label}
    </button>
  );
}

export function MemberMenu(props: MemberMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const slider = useRef<HTMLInputElement>(null);
  useDismiss(ref, true, props.onClose);
  const [height, setHeight] = useState(0);
  useLayoutEffect(() => {
    // The menu grows when the member record arrives or a list unfolds: keep it inside the window.
    const node = ref.current;
    if (!node) return undefined;
    setHeight(node.offsetHeight);
    const observer = new ResizeObserver(() => setHeight(node.offsetHeight));
    observer.observe(node);
    return () => observer.disconnect();
  }, []);
  useLayoutEffect(() => {
    slider.current?.focus();
  }, []);
  const [remembered, setRemembered] = useState(props.volume > 0 ? props.volume : 1);
  const [showTargets, setShowTargets] = useState(false);
  const action = useMenuAction();
  const { busy } = action;
  const at = memberMenuAt(props.x, props.y, height, window.innerWidth, window.innerHeight);
  const setVolume = (volume: number) => {
    if (volume > 0) setRemembered(volume);
    props.onVolume(volume);
  };
  const mod = props.moderation;
  const friends = props.friends;

  const item = (label: string, run: () => Promise<void>, closeAfter = false) => (
    <button
      type="button"
      role="menuitem"
      disabled={busy}
      onClick={() => action.run(run, closeAfter ? props.onClose : undefined)}
    >
      {label}
    </button>
  );

  let friendItem: ReactNode = null;
  if (props.relation === 'friend') {
    friendItem = (
      <ConfirmItem
        label={translate('Arkadaşlıktan çıkar')}
        disabled={busy}
        onConfirm={() => action.run(friends.unfriend)}
      />
    );
  } else if (props.relation === 'incoming') {
    friendItem = item(translate('İsteği kabul et'), friends.accept);
  } else if (props.relation === 'outgoing') {
    friendItem = item(translate('İsteği geri al'), friends.cancel);
  } else if (props.relation === 'none' && friends.add) {
    friendItem = item(translate('Arkadaş ekle'), friends.add);
  }

  return (
    <div
      ref={ref}
      className="menu member-menu"
      role="menu"
      aria-label={props.name}
      style={{ left: at.left, top: at.top, width: kMemberMenuWidth }}
    >
      <div className="member-card">
        {props.avatar}
        <div className="member-who">
          <strong>{props.name}</strong>
          <span>{memberLine(props.username, props.role, props.relation)}</span>
        </div>
      </div>
      <label className="member-volume">
        <span>
          {translate('Ses düzeyi')} <span className="mono">{formatPercent(Math.round(props.volume * 100))}</span>
        </span>
        <input
          ref={slider}
          type="range"
          min={0}
          max={1}
          step={0.05}
          value={props.volume}
          onChange={(e) => setVolume(Number(e.target.value))}
        />
      </label>
      <button type="button" role="menuitem" disabled={busy} onClick={props.onProfile}>
        {translate('Profili gör')}
      </button>
      {props.volume > 0 ? (
        <button type="button" role="menuitem" disabled={busy} onClick={() => setVolume(0)}>
          {translate('Benim için sustur')}
        </button>
      ) : (
        <button type="button" role="menuitem" disabled={busy} onClick={() => setVolume(remembered)}>
          {translate('Sesini aç')}
        </button>
      )}
      {props.relation === 'friend' && (
        <button type="button" role="menuitem" disabled={busy} onClick={props.onMessage}>
          {translate('Mesaj gönder')}
        </button>
      )}
      {friendItem}
      {props.relation === 'blocked' ? (
        item(translate('Engeli kaldır'), friends.unblock)
      ) : (
        <ConfirmItem label={translate('Engelle')} disabled={busy} onConfirm={() => action.run(friends.block)} />
      )}
      {mod !== null && (
        <div className="menu-group" role="group" aria-label={translate('Yönetim')}>
          <hr />
          <span className="menu-title">{translate('Yönetim')}</span>
          {mod.inVoice &&
            item(translate(mod.serverMuted ? 'Susturmayı kaldır' : 'Herkes için sustur'), () =>
              mod.mute(!mod.serverMuted),
            )}
          {mod.inVoice && mod.moveTargets.length > 0 && (
            <>
              <button
                type="button"
                role="menuitem"
                aria-expanded={showTargets}
                disabled={busy}
                onClick={() => setShowTargets(!showTargets)}
              >
                {translate('Kanala taşı')}
              </button>
              {showTargets &&
                mod.moveTargets.map((target) => (
                  <button
                    key={target.id}
                    type="button"
                    role="menuitem"
                    className="menu-sub"
                    disabled={busy}
                    onClick={() => action.run(() => mod.move(target.id))}
                  >
                    {target.name}
                  </button>
                ))}
            </>
          )}
          {mod.canSetRole &&
            (props.role === 'admin'
              ? item(translate('Moderatörlüğü al'), () => mod.setRole('member'))
              : item(translate('Moderatör yap'), () => mod.setRole('admin')))}
          {mod.inVoice && (
            <ConfirmItem
              label={translate('Kanaldan at')}
              danger
              disabled={busy}
              onConfirm={() => action.run(mod.disconnect, props.onClose)}
            />
          )}
          <ConfirmItem
            label={translate('Sunucudan çıkar')}
            danger
            disabled={busy}
            onConfirm={() => action.run(mod.remove, props.onClose)}
          />
        </div>
      )}
      {action.error !== null && (
        <p className="error menu-error" role="alert">
          {action.error}
        </p>
      )}
    </div>
  );
}
