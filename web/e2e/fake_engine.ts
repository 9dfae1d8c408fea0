// The voice side of the browser tests that run with the fake shell: the media settings the
// service double signs room tokens for, and the native engine's events sent into the page.

import type { Page } from 'playwright-core';

export const kFakeMedia = {
  mediaUrl: 'ws://127.0.0.1:7880',
  mediaApiKey: 'devkey',
  mediaApiSecret: 'a secret for this test only',
};

/** Sends one event on the running call's event channel, as the engine would. */
export const engineSends = (page: Page, event: unknown) =>
  page.evaluate((e) => {
    const shell = (
      window as unknown as { __fakeShell: { voiceSession: { onEvent: number }; send(id: number, m: unknown): boolean } }
    ).__fakeShell;
    return shell.send(shell.voiceSession.onEvent, e);
  }, event);
