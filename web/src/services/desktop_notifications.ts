// System notifications, reduced to what an arriving message needs: one gate (inside the shell
// only, never while the window has the focus, only with the system's permission, asked once per
// run) and the message's notification. Texts are handed over as plain text.

import { translate } from '../i18n/translate';
import { inShell, invokeShellOp, ShellOp } from '../shell/bridge';
import { kHomeUnreadKey } from '../stores/messages';
import { usePrefs } from '../stores/prefs';
import { useServersStore } from '../stores/servers';
import type { Message, ServerChannel } from './records';

export interface DesktopNotice {
  title: string;
  body: string;
}

export const kNoticeBodyChars = 140;

/** True when the page's window does not have the focus (also when it is hidden or minimized). */
export function windowUnfocused(): boolean {
  return document.hidden || !document.hasFocus();
}

let permission: Promise<boolean> | null = null;

/** Asked once per page load; a refusal or an error holds until the next start. */
export function ensureNotificationPermission(): Promise<boolean> {
  permission ??= invokeShellOp<string>(ShellOp.notificationPermission).then(
    (answer) => answer === 'granted',
    () => false,
  );
  return permission;
}

export async function notifyDesktop(title: string, body: string): Promise<void> {
  if (!inShell || !windowUnfocused()) return;
  if (!(await ensureNotificationPermission())) return;
  invokeShellOp(ShellOp.notificationNotify, { title, body }).catch((error: unknown) => {
    console.warn(`notification: ${error instanceof Error ? error.message : String(error)}`);
  });
}

/** The first 140 characters and "…" when longer; whole code points, so an emoji is never split. */
export function clipNoticeBody(text: string): string {
  const chars = Array.from(text);
  return chars.length > kNoticeBodyChars ? `${chars.slice(0, kNoticeBodyChars).join('')}…` : text;
}

/** Author and place ("#channel" of the current server, or "direct message") as title, text as body. */
export function messageNotice(
  message: Message,
  channels: ReadonlyArray<ServerChannel>,
  unreadKey: string,
): DesktopNotice {
  const channel = channels.find((c) => c.id === message.channel_id);
  const place = channel ? `#${channel.name}` : unreadKey === kHomeUnreadKey ? translate('direkt mesaj') : null;
  const title = place === null ? message.author_name : `${message.author_name} · ${place}`;
  return { title, body: clipNoticeBody(message.content) };
}

/** For every arriving message that is not the user's own nor in a muted channel. */
export function notifyMessage(message: Message, unreadKey: string): void {
  if (!usePrefs.getState().desktopMessages) return;
  const notice = messageNotice(message, useServersStore.getState().channels, unreadKey);
  void notifyDesktop(notice.title, notice.body);
}
