// Every occurrence of a search text in a message, ignoring case by the rules of a language.
// Lower-casing can change lengths ("İ" becomes two code units in most languages), so positions
// are never carried over from a lower-cased copy: each candidate stretch of the original text is
// lowered on its own and compared.

export interface TextPart {
  text: string;
  marked: boolean;
}

export function highlightParts(text: string, query: string, locale: string): TextPart[] {
  const wanted = query.toLocaleLowerCase(locale);
  if (wanted === '') return [{ text, marked: false }];
  const parts: TextPart[] = [];
  let plainFrom = 0;
  let i = 0;
  while (i < text.length) {
    const end = matchEnd(text, i, wanted, locale);
    if (end === null) {
      i += codePointLength(text, i);
      continue;
    }
    if (i > plainFrom) parts.push({ text: text.slice(plainFrom, i), marked: false });
    parts.push({ text: text.slice(i, end), marked: true });
    plainFrom = i = end;
  }
  if (plainFrom < text.length) parts.push({ text: text.slice(plainFrom), marked: false });
  return parts;
}

/** End of the shortest stretch from `start` that lowers to `wanted`, or null. */
function matchEnd(text: string, start: number, wanted: string, locale: string): number | null {
  let end = start;
  while (end < text.length) {
    end += codePointLength(text, end);
    const lowered = text.slice(start, end).toLocaleLowerCase(locale);
    if (lowered === wanted) return end;
    if (lowered.length >= wanted.length || !wanted.startsWith(lowered)) return null;
  }
  return null;
}

function codePointLength(text: string, at: number): number {
  const code = text.codePointAt(at)!;
  return code > 0xffff ? 2 : 1;
}
