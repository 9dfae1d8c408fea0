// @vitest-environment happy-dom
// A copy button marks a copy only once the clipboard took it, and says so when it did not.

import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { setLanguage } from '../stores/language';
import { domRootPerTest } from '../test/dom_root';
import { deferred } from '../test/deferred';
import { ServerHeader } from './servers/ServerHeader';
import { kCopiedMarkMs } from './use_copy';

const dom = domRootPerTest();

beforeEach(() => {
  setLanguage('tr');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

it('shows the mark after the write, the failure line after a refusal, and clears each on the next press', async () => {
  let write = deferred<void>();
  await dom.render(<ServerHeader name="Kahve" onCopyInvite={() => write.promise} onSettings={() => undefined} />);
  const button = () => dom.host().querySelector<HTMLButtonElement>('button[aria-label="Davet linkini kopyala"]')!;
  const alert = () => dom.host().querySelector('[role=alert]')?.textContent ?? null;

  await act(async () => button().click());
  expect(button().dataset.copied).toBeUndefined();
  await act(async () => write.reject(new Error('Write permission denied')));
  expect(button().dataset.copied).toBeUndefined();
  expect(alert()).toBe('Kopyalanamadı. Metni seçip Ctrl+C ile kopyala.');

  write = deferred<void>();
  await act(async () => button().click());
  await act(async () => write.resolve(undefined));
  expect(button().dataset.copied).toBe('true');
  expect(alert()).toBeNull();
  await act(async () => vi.advanceTimersByTime(kCopiedMarkMs));
  expect(button().dataset.copied).toBeUndefined();
});
