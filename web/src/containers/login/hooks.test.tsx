// @vitest-environment happy-dom
// The lookups of the signed-out screen against stand-ins for the service: how often they ask,
// and that an answer for an older question never shows.

import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useInviteServer, useServerReachability } from './hooks';

let root: Root;
let host: HTMLDivElement;

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  vi.useFakeTimers();
  host = document.createElement('div');
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

interface Pending<T> {
  arg: string;
  resolve(value: T): void;
}

function deferredLookup<T>() {
  const pending: Array<Pending<T>> = [];
  const fn = (arg: string) => new Promise<T>((resolve) => pending.push({ arg, resolve }));
  return { fn, pending };
}

describe('useInviteServer', () => {
  const lookup = deferredLookup<{ name: string }>();
  function Probe({ code, address }: { code: string; address: string }) {
    return <p>{useInviteServer(code, address, lookup.fn) ?? '-'}</p>;
  }
  const show = (code: string, address = 'http://a') =>
    act(async () => root.render(<Probe code={code} address={address} />));

  beforeEach(() => {
    lookup.pending.length = 0;
  });

  it('asks nothing for 7 characters and once, 300 ms after the last change, for 8', async () => {
    await show('ABCDEFG');
    await act(async () => vi.advanceTimersByTime(1000));
    expect(lookup.pending).toEqual([]);

    await show('ABCDEFGH');
    await act(async () => vi.advanceTimersByTime(200));
    await show(' ABCDEFGHI ');
    await act(async () => vi.advanceTimersByTime(299));
    expect(lookup.pending).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(lookup.pending.map((p) => p.arg)).toEqual(['ABCDEFGHI']);
    await act(async () => lookup.pending[0]!.resolve({ name: 'Kahve' }));
    expect(host.textContent).toBe('Kahve');
  });

  it.each([
    ['the code', 'ABCDEFGHX', 'http://a'],
    ['the server address', 'ABCDEFGH', 'http://b'],
  ])('drops the name, and a late answer, when %s changes', async (_name, nextCode, nextAddress) => {
    await show('ABCDEFGH');
    await act(async () => vi.advanceTimersByTime(300));
    await act(async () => lookup.pending[0]!.resolve({ name: 'Kahve' }));
    expect(host.textContent).toBe('Kahve');

    await show('ABCDEFGH2');
    expect(host.textContent).toBe('-');
    await act(async () => vi.advanceTimersByTime(300));
    await show(nextCode, nextAddress);
    await act(async () => lookup.pending[1]!.resolve({ name: 'Eski' }));
    expect(host.textContent).toBe('-');
  });
});

describe('useServerReachability', () => {
  const probe = deferredLookup<boolean>();
  function Probe({ address }: { address: string }) {
    return <p>{useServerReachability(address, probe.fn)}</p>;
  }
  const show = (address: string) => act(async () => root.render(<Probe address={address} />));

  it('restarts on every change and ignores the answer of an older probe', async () => {
    await show('http://a');
    expect(host.textContent).toBe('checking');
    await show('http://ab');
    expect(probe.pending.map((p) => p.arg)).toEqual(['http://a', 'http://ab']);
    await act(async () => probe.pending[0]!.resolve(true));
    expect(host.textContent).toBe('checking');
    await act(async () => probe.pending[1]!.resolve(false));
    expect(host.textContent).toBe('down');
    await show('http://abc');
    expect(host.textContent).toBe('checking');
    await act(async () => probe.pending[2]!.resolve(true));
    expect(host.textContent).toBe('ok');
  });
});
