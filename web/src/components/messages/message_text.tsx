// Message text as React nodes. Service text is never HTML: everything between the matches stays a
// plain string child, links are anchors only for absolute http(s) addresses, and a mention is
// highlighted only when it names a known user, so a typed "<b>" or "javascript:" reads as typed.

import type { MouseEvent, ReactNode } from 'react';
import { openInBrowser } from '../../services/links';
import { isHttpUrl } from '../../services/server_address';

// A link runs up to white space, "<" or ">"; a mention is "@" that does not follow a word
// character or another "@", then word characters, dots or hyphens.
const kMatch = /(https?:\/\/[^\s<>]+)|(?<![A-Za-z0-9_@])@([A-Za-z0-9_.-]+)/g;
const kTrailingStops = /[.,;:!?)\]}'"]+$/;

export type TextPart =
  { kind: 'text'; text: string } | { kind: 'link'; url: string } | { kind: 'mention'; name: string };

/** Splits text into plain runs, links and mentions (any name; callers decide which are known). */
export function splitMessageText(text: string): TextPart[] {
  const parts: TextPart[] = [];
  let plain = '';
  let at = 0;
  for (const match of text.matchAll(kMatch)) {
    const whole = match[0];
    const core = whole.replace(kTrailingStops, '');
    plain += text.slice(at, match.index);
    at = match.index + whole.length;
    const isLink = match[1] !== undefined;
    const usable = isLink ? isHttpUrl(core) : core.length > 1;
    if (!usable) {
      plain += whole;
      continue;
    }
    if (plain) parts.push({ kind: 'text', text: plain });
    parts.push(isLink ? { kind: 'link', url: core } : { kind: 'mention', name: core.slice(1) });
    plain = whole.slice(core.length);
  }
  plain += text.slice(at);
  if (plain) parts.push({ kind: 'text', text: plain });
  return parts;
}

/** True when some mention in the text names `username`, ignoring case. */
export function mentionsUser(text: string, username: string): boolean {
  const wanted = username.toLowerCase();
  return splitMessageText(text).some((p) => p.kind === 'mention' && p.name.toLowerCase() === wanted);
}

function openLink(url: string) {
  return (event: MouseEvent<HTMLAnchorElement>) => {
    // The page never navigates: the address goes to the system browser (the shell's opener).
    event.preventDefault();
    openInBrowser(url);
  };
}

/**
 * The nodes of a message text. `knownUserNames` holds lower-case user names: the current server's
 * members in channels, empty in direct messages.
 */
export function renderMessageText(text: string, knownUserNames: ReadonlySet<string>): ReactNode[] {
  const nodes: ReactNode[] = [];
  let plain = '';
  const flush = () => {
    if (plain) nodes.push(plain);
    plain = '';
  };
  for (const part of splitMessageText(text)) {
    if (part.kind === 'text') {
      plain += part.text;
    } else if (part.kind === 'mention' && !knownUserNames.has(part.name.toLowerCase())) {
      plain += `@${part.name}`;
    } else if (part.kind === 'mention') {
      flush();
      nodes.push(
        <span key={nodes.length} className="mention">
          @{part.name}
        </span>,
      );
    } else {
      flush();
      nodes.push(
        <a
          key={nodes.length}
          className="message-link"
          href={part.url}
          target="_blank"
          rel="noopener noreferrer"
          onClick={openLink(part.url)}
        >
          {part.url}
        </a>,
      );
    }
  }
  flush();
  return nodes;
}
