// The composer's mention list: what is being typed after an "@" at the caret, who matches it,
// and the text once a name is chosen.

import type { ServerMember } from '../../services/records';

export const kMaxMentionChoices = 6;

export interface MentionQuery {
  /** Index of the "@" in the text. */
  start: number;
  /** What follows the "@" up to the caret. */
  typed: string;
}

// An "@" at the start or after white space, then word characters, dots or hyphens up to the caret.
const kTypedMention = /(?:^|\s)@([A-Za-z0-9_.-]*)$/;

export function mentionQuery(text: string, caret: number): MentionQuery | null {
  const before = text.slice(0, caret);
  const match = kTypedMention.exec(before);
  if (!match) return null;
  const typed = match[1]!;
  return { start: caret - typed.length - 1, typed };
}

/** Members whose user name or display name starts with the typed text, ignoring case; at most 6. */
export function mentionChoices(members: readonly ServerMember[], typed: string): ServerMember[] {
  const wanted = typed.toLowerCase();
  return members
    .filter((m) => m.username.toLowerCase().startsWith(wanted) || m.display_name.toLowerCase().startsWith(wanted))
    .slice(0, kMaxMentionChoices);
}

/** The "@" and the typed text replaced by "@" + the user name and one space; the caret behind it. */
export function insertMention(
  text: string,
  query: MentionQuery,
  caret: number,
  username: string,
): { text: string; caret: number } {
  const inserted = `@${username} `;
  return {
    text: text.slice(0, query.start) + inserted + text.slice(caret),
    caret: query.start + inserted.length,
  };
}
