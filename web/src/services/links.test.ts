import { afterEach, describe, expect, it, vi } from 'vitest';
import { waitFor } from '../test/wait';

afterEach(() => {
  vi.resetModules();
  delete (globalThis as { window?: unknown }).window;
});

const cases = [
  ['https://morvo.test/surumler', true],
  ['http://127.0.0.1/x', true],
  ['javascript:alert(1)', false],
  ['file:///etc/passwd', false],
  ['morvo://settings', false],
  ['/relative', false],
] as const;

describe('openInBrowser', () => {
  it.each(cases)('in a browser: %s -> %s', async (url, opened) => {
    const open = vi.fn();
    (globalThis as { window?: unknown }).window = { open };
    const { openInBrowser } = await import('./links');
    expect(openInBrowser(url)).toBe(opened);
    expect(open).toHaveBeenCalledTimes(opened ? 1 : 0);
    if (opened) expect(open).toHaveBeenCalledWith(url, '_blank', 'noopener,noreferrer');
  });

  it.each(cases)('in the shell (fake shell): %s -> %s', async (url, opened) => {
    const { FakeShell } = await import('../shell/fake_shell');
    const shell = new FakeShell();
    (globalThis as { window?: unknown }).window = { __MORVO__: shell.bridgeFor('main'), open: vi.fn() };
    const { openInBrowser } = await import('./links');
    expect(openInBrowser(url)).toBe(opened);
    await waitFor(() => expect(shell.openedUrls).toEqual(opened ? [url] : []));
  });
});
