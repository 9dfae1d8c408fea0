// Injected before the page's own scripts: makes the page believe it runs inside the desktop
// shell, with the fake shell standing in for the native side. Tests reach the fake through
// window.__fakeShell.

import { FakeShell } from '../src/shell/fake_shell';

const shell = new FakeShell();
const label = new URLSearchParams(location.search).has('mini') ? 'mini' : 'main';
window.__MORVO__ = shell.bridgeFor(label);
(window as unknown as { __fakeShell: FakeShell }).__fakeShell = shell;
