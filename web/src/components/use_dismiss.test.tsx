// @vitest-environment happy-dom
import { act, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, expect, it, vi } from 'vitest';
import { useDismiss } from './use_dismiss';

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  document.body.replaceChildren();
});

function Menu({ open, close }: { open: boolean; close: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(ref, open, close);
  return (
    <div>
      <div ref={ref} id="card">
        <button id="inside">in</button>
      </div>
      <button id="outside">out</button>
    </div>
  );
}

function press(id: string) {
  document.getElementById(id)!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
}

it.each([
  ['a press outside', () => press('outside'), 1],
  ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })), 1],
  ['a press inside', () => press('inside'), 0],
  ['another key', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' })), 0],
])('while open, %s closes it %i time(s); while closed nothing does', async (_name, act_, times) => {
  const close = vi.fn();
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<Menu open close={close} />));
  act_();
  expect(close).toHaveBeenCalledTimes(times);
  await act(async () => root.render(<Menu open={false} close={close} />));
  act_();
  expect(close).toHaveBeenCalledTimes(times);
  await act(async () => root.unmount());
});
