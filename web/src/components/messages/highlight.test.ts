import { describe, expect, it } from 'vitest';
import { highlightParts } from './highlight';

const marked = (text: string, query: string, locale: string) =>
  highlightParts(text, query, locale)
    .filter((p) => p.marked)
    .map((p) => p.text);

describe('highlightParts', () => {
  it.each([
    ['every occurrence, any case', 'Kahve mi kahve? KAHVE!', 'kahve', 'en', ['Kahve', 'kahve', 'KAHVE']],
    // Lower-cased in English, "İ" grows by a code unit: offsets taken from that copy would mark "İ kah".
    ['letters that grow when lowered do not shift the marks', 'İİ kahve', 'kahve', 'en', ['kahve']],
    ['Turkish rules: "İ" is the capital of "i"', 'İstanbul ve istanbul', 'istanbul', 'tr', ['İstanbul', 'istanbul']],
    ['Turkish rules: "I" is the capital of "ı", not of "i"', 'IRMAK ırmak irmak', 'ırmak', 'tr', ['IRMAK', 'ırmak']],
    ['an emoji in the text is never split', '😀a😀a', 'a', 'en', ['a', 'a']],
    ['no match leaves the text whole', 'çay', 'kahve', 'tr', []],
  ])('%s', (_name, text, query, locale, expected) => {
    expect(marked(text, query, locale)).toEqual(expected);
    expect(
      highlightParts(text, query, locale)
        .map((p) => p.text)
        .join(''),
    ).toBe(text);
  });
});
