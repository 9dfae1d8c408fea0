// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { mentionsUser, renderMessageText, splitMessageText, type TextPart } from './message_text';

const text = (t: string): TextPart => ({ kind: 'text', text: t });
const link = (url: string): TextPart => ({ kind: 'link', url });
const mention = (name: string): TextPart => ({ kind: 'mention', name });

describe('splitMessageText', () => {
  it.each<[string, string, TextPart[]]>([
    ['plain text with line breaks', 'a\nb  c', [text('a\nb  c')]],
    [
      'a link ends at white space',
      'see https://a.example/x?y=1 now',
      [text('see '), link('https://a.example/x?y=1'), text(' now')],
    ],
    [
      'trailing stops are not part of a link',
      'go to http://a.example/p).',
      [text('go to '), link('http://a.example/p'), text(').')],
    ],
    ['a link ends before "<" and ">"', '<https://a.example>', [text('<'), link('https://a.example'), text('>')]],
    ['javascript: is never a link', 'javascript:alert(1)', [text('javascript:alert(1)')]],
    ['other schemes stay text', 'ftp://a.example file:///etc', [text('ftp://a.example file:///etc')]],
    ['markup stays text', '<b>bold</b>', [text('<b>bold</b>')]],
    ['a mention loses its full stop', 'hi @ayse.', [text('hi '), mention('ayse'), text('.')]],
    ['dots and hyphens inside a name stay', '@a.b-c_d!', [mention('a.b-c_d'), text('!')]],
    ['"@" after a letter is no mention', 'mail@example.com', [text('mail@example.com')]],
    ['"@@name" is no mention', '@@ayse', [text('@@ayse')]],
    ['a bare "@" or "@." stays text', '@ @.', [text('@ @.')]],
    ['a link holding "@" is one link', 'https://a.example/@ayse', [link('https://a.example/@ayse')]],
    ['"http://" alone is no link', 'http://', [text('http://')]],
  ])('%s', (_name, input, expected) => {
    expect(splitMessageText(input)).toEqual(expected);
  });
});

describe('mentionsUser', () => {
  it.each([
    ['@Ayse hello', 'ayse', true],
    ['hello @ayse.', 'AYSE', true],
    ['hello @ayse2', 'ayse', false],
    ['ayse@ayse', 'ayse', false],
    ['https://a.example/@ayse', 'ayse', false],
  ])('%s mentions %s: %s', (input, user, expected) => {
    expect(mentionsUser(input, user)).toBe(expected);
  });
});

describe('renderMessageText', () => {
  async function rendered(input: string, known: string[]) {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const host = document.createElement('div');
    const root = createRoot(host);
    await act(async () => root.render(<p>{renderMessageText(input, new Set(known))}</p>));
    return host.firstElementChild!;
  }

  it('shows markup literally and makes only the http(s) address an anchor with a safe rel', async () => {
    const p = await rendered('<b>x</b> javascript:alert(1) https://a.example/p.', []);
    expect(p.querySelector('b')).toBeNull();
    expect(p.textContent).toBe('<b>x</b> javascript:alert(1) https://a.example/p.');
    const anchors = p.querySelectorAll('a');
    expect(anchors).toHaveLength(1);
    expect(anchors[0]!.getAttribute('href')).toBe('https://a.example/p');
    expect(anchors[0]!.getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('highlights a mention only when it names a known user, case-insensitively', async () => {
    const p = await rendered('@Ayse and @nobody.', ['ayse']);
    const marks = [...p.querySelectorAll('.mention')].map((m) => m.textContent);
    expect(marks).toEqual(['@Ayse']);
    expect(p.textContent).toBe('@Ayse and @nobody.');
  });

  it('opens a pressed link through the opener instead of navigating the page', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const p = await rendered('https://a.example/x', []);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    await act(async () => p.querySelector('a')!.dispatchEvent(click));
    expect(click.defaultPrevented).toBe(true);
    expect(open).toHaveBeenCalledWith('https://a.example/x', '_blank', 'noopener,noreferrer');
    open.mockRestore();
  });
});
