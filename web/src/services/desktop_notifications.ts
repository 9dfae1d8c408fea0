// System notifications for what happens while the window is not in front: a message arrives,
// someone enters a voice channel while the user is in none, the output device is lost during a
// call. Everything passes one gate, `notifyDesktop`: inside the shell only, never while the
// window has the focus, and only with the system's permission. Texts go to the notification
// server as plain text (the shell escapes them), so markup in a name or message shows as typed.

import { translate } from '../i18n/translate';
import { inShell, invokeShellOp, ShellOp } from '../shell/bridge';
import { kHomeUnreadKey } from '../stores/messages';
import { registerPageStart } from '../containers/page_start';
import { usePrefs } from '../stores/prefs';
import { useServersStore } from '../stores/servers';
import { useSessionStore } from '../stores/session';
import { useVoice, type DeviceNotice } from '../stores/voice';
import type { Id, Message, ServerChannel } from './records';

export interface DesktopNotice {
  title: string;
  body: string;
}

export const kNoticeBodyChars = 140;

/**
 * True when the page's window does not have the focus (also when it is hidden or minimized).
 * Inside the shell the window itself is asked: a hidden web view may keep its document focus.
 */
export async function windowUnfocused(): Promise<boolean> {
  if (typeof document !== 'undefined' && (document.hidden || !document.hasFocus())) return true;
  if (!inShell) return typeof document === 'undefined';
  try {
    return !(await invokeShellOp<boolean>(ShellOp.windowIsFocused));
  } catch {
    return true;
  }
}

let permission: Promise<boolean> | null = null;

/**
 * Asks the system once per page load; the answer holds for the rest of the run, so a refusal is
 * not asked again until the next start. Any error counts as a refusal.
 */
export function ensureNotificationPermission(): Promise<boolean> {
  permission ??= invokeShellOp<string>(ShellOp.notificationPermission).then(
    (answer) => answer === 'granted',
    () => false,
  );
  return permission;
}

/** Forgets the permission answer (tests). */
export function resetNotificationPermission(): void {
  permission = null;
}

/** Shows one system notification, unless outside the shell, focused or not permitted. */
export async function notifyDesktop(title: string, body: string): Promise<void> {
  if (!inShell || !(await windowUnfocused())) return;
  if (!(await ensureNotificationPermission())) return;
  // Sending errors are not retried: a notification that did not show is simply lost.
  invokeShellOp(ShellOp.notificationNotify, { title, body }).catch((error: unknown) => {
    console.warn(`notification: ${error instanceof Error ? error.message : String(error)}`);
  });
}

/** Cuts a text to 140 characters (whole characters, not UTF-16 halves) plus "…". */
export function clipNoticeBody(text: string): string {
  const chars = Array.from(text);
  return chars.length > kNoticeBodyChars ? `${chars.slice(0, kNoticeBodyChars).join('')}…` : text;
}

/** The notification of an arriving message: author and place in the title, the text as body. */
export function messageNotice(
  message: Message,
  channels: ReadonlyArray<ServerChannel>,
  unreadKey: string,
): DesktopNotice {
  const channel = channels.find((c) => c.id === message.channel_id);
  let place: string | null = null;
  if (channel) place = `#${channel.name}`;
  else if (unreadKey === kHomeUnreadKey) place = translate('direkt mesaj');
  const title = place === null ? message.author_name : `${message.author_name} · ${place}`;
  return { title, body: clipNoticeBody(message.content) };
}

/**
 * Called (by the arrival rules) for every arriving message that is not the user's own and not in
 * a muted channel, whether or not its conversation is on screen.
 */
export function notifyMessage(message: Message, unreadKey: string): void {
  if (!usePrefs.getState().desktopMessages) return;
  const notice = messageNotice(message, useServersStore.getState().channels, unreadKey);
  void notifyDesktop(notice.title, notice.body);
}

export type VoiceMembersMap = Map<Id, Set<Id>>;

export function voiceMembersOf(channels: ReadonlyArray<ServerChannel>): VoiceMembersMap {
  const map: VoiceMembersMap = new Map();
  for (const channel of channels) {
    if (channel.type === 'voice') map.set(channel.id, new Set(channel.members.map((m) => m.id)));
  }
  return map;
}

/**
 * The one notification for a change of the voice channels: the first channel (in list order)
 * with somebody new other than the user, naming the first newcomer. Null when nobody came.
 */
export function voiceJoinNotice(
  previous: VoiceMembersMap,
  channels: ReadonlyArray<ServerChannel>,
  selfId: Id | null,
): DesktopNotice | null {
  for (const channel of channels) {
    if (channel.type !== 'voice') continue;
    const before = previous.get(channel.id);
    const newcomer = channel.members.find((m) => m.id !== selfId && !before?.has(m.id));
    if (newcomer) {
      return {
        title: translate('{name} {channel} kanalına girdi', { name: newcomer.name, channel: channel.name }),
        body: translate('Kanalda {count} kişi var.', { count: channel.members.length }),
      };
    }
  }
  return null;
}

/** The notification of a lost output device; null for any other device notice. */
export function deviceNoticeText(notice: DeviceNotice): DesktopNotice | null {
  if (notice.kind !== 'output' || !notice.lost) return null;
  // With nothing left to take over the sound there is no device to name, so no sentence.
  const body =
    notice.name === ''
      ? ''
      : notice.mutedForIt
        ? translate('Ses artık {device} üzerinden çalıyor. Mikrofonun kapatıldı.', { device: notice.name })
        : translate('Ses artık {device} üzerinden çalıyor.', { device: notice.name });
  return { title: translate('{device} bağlantısı koptu', { device: notice.previous }), body };
}

/**
 * Follows the voice channels of the current server and announces entries while the user is in
 * no call. The map is kept up to date at every change, also while notifications are off or the
 * user is in a call, so people who entered meanwhile are never announced later. A list with no
 * channel in common with the previous one (another server) is only taken in.
 */
export function createVoiceJoinWatcher(notify: (notice: DesktopNotice) => void) {
  let previous: VoiceMembersMap | null = null;
  return (channels: ReadonlyArray<ServerChannel>) => {
    const current = voiceMembersOf(channels);
    const before = previous;
    previous = current;
    if (before === null || ![...current.keys()].some((id) => before.has(id))) return;
    if (!usePrefs.getState().desktopJoins || useVoice.getState().status !== 'idle') return;
    const notice = voiceJoinNotice(before, channels, useSessionStore.getState().user?.id ?? null);
    if (notice) notify(notice);
  };
}

export function watchVoiceJoins(): void {
  if (!inShell) return;
  const send = (notice: DesktopNotice) => void notifyDesktop(notice.title, notice.body);
  const onChannels = createVoiceJoinWatcher(send);
  onChannels(useServersStore.getState().channels);
  useServersStore.subscribe((state, before) => {
    if (state.channels !== before.channels) onChannels(state.channels);
  });
  useVoice.subscribe((state, before) => {
    const notice = state.deviceNotice;
    if (notice === null || notice === before.deviceNotice) return;
    const text = deviceNoticeText(notice);
    if (text) send(text);
  });
}

registerPageStart('voiceJoins', watchVoiceJoins);
