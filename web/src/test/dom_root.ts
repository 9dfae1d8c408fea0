// A React root in a fresh element of the happy-dom document for each test of a file, unmounted
// and removed after it; `render` runs inside act, so effects and answers have settled when it
// returns.

import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach } from 'vitest';

export interface DomRoot {
  host(): HTMLDivElement;
  render(node: ReactNode): Promise<void>;
}

export function domRootPerTest(): DomRoot {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });
  return { host: () => host, render: (node) => act(async () => root.render(node)) };
}
