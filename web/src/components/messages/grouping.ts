// How a conversation's messages are laid out: which start a group (avatar, name and time shown),
// who is typing, and how times are written.

import type { Id, Message } from '../../services/records';
import type { TypingEntry } from '../../stores/messages';

/** A gap longer than this starts a new group even for the same author. */
export const kGroupGapMs = 5 * 60 * 1000;
/** A typing signal is shown this long after it arrived. */
export const kTypingShownMs = 4000;

export function startsGroup(previous: Message | undefined, message: Message): boolean {
  if (!previous || message.reply_to) return true;
  if (previous.user_id !== message.user_id) return true;
  return Date.parse(message.created_at) - Date.parse(previous.created_at) > kGroupGapMs;
}

/** Names of the people typing in a conversation, other than the user, whose signal is recent. */
export function typingNames(typers: Record<Id, TypingEntry> | undefined, ownId: Id | null, nowMs: number): string[] {
  if (!typers) return [];
  return Object.entries(typers)
    .filter(([id, entry]) => id !== ownId && nowMs - entry.at < kTypingShownMs)
    .map(([, entry]) => entry.name);
}

/** Milliseconds until the first typing mark still shown at `nowMs` ends; null when none is shown. */
export function nextTypingEndMs(typers: Record<Id, TypingEntry> | undefined, nowMs: number): number | null {
  let next: number | null = null;
  for (const { at } of Object.values(typers ?? {})) {
    const left = at + kTypingShownMs - nowMs;
    if (left > 0 && (next === null || left < next)) next = left;
  }
  return next;
}

/** The typing line's words: the first two names and the verb for one, two or more people. */
export function typingLineParts(names: string[]): { names: string; verb: string } | null {
  if (names.length === 0) return null;
  const verb = names.length === 1 ? 'yazıyor…' : names.length === 2 ? 'yazıyorlar…' : 've başkaları yazıyor…';
  return { names: names.slice(0, 2).join(', '), verb };
}

const kTimeOnly: Intl.DateTimeFormatOptions = { hour: '2-digit', minute: '2-digit' };
const kDayAndTime: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long', ...kTimeOnly };

// Building a formatter costs about a third of a millisecond, a hundred times its use: one per
// locale and shape, not one per message shown (toLocaleString with options builds one each time).
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatter(locale: string, sameDay: boolean): Intl.DateTimeFormat {
  const key = `${sameDay ? 't' : 'd'}${locale}`;
  let found = formatters.get(key);
  if (found === undefined) {
    found = new Intl.DateTimeFormat(locale, sameDay ? kTimeOnly : kDayAndTime);
    formatters.set(key, found);
  }
  return found;
}

/** Hour and minute today, else day, long month, hour and minute, in the interface's locale. */
export function formatMessageTime(iso: string, locale: string, now: Date = new Date()): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return String(date); // a formatter throws on it
  const sameDay =
    date.getDate() === now.getDate() && date.getMonth() === now.getMonth() && date.getFullYear() === now.getFullYear();
  return formatter(locale, sameDay).format(date);
}
