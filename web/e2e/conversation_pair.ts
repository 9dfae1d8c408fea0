// Two signed-in people in one server for conversation tests: Ada owns "Kahve" with Bob as a
// member, its text channels "genel" and "duyurular" and the voice channel "Sohbet".

import type { Page } from 'playwright-core';
import { expect } from 'vitest';
import type { TestService } from '../test-service/service';
import type { UserRec } from '../test-service/state';
import { openAnotherPage, openPage, type StoredState } from './harness';

export function storedFor(svc: TestService, user: UserRec): StoredState {
  return {
    serverUrl: svc.url,
    token: svc.signIn(user.id),
    user: { id: user.id, username: user.username, display_name: user.display_name, two_factor_enabled: false },
  };
}

export interface Pair {
  svc: TestService;
  ada: UserRec;
  bob: UserRec;
  genel: string;
  page: Page;
  other: Page;
  errors: string[][];
}

/** Ada owns "Kahve" with Bob as a member; `seed` writes messages before either page loads. */
export async function pair(
  seed: (svc: TestService, p: { ada: UserRec; bob: UserRec; genel: string }) => void = () => {},
) {
  let ada!: UserRec;
  let bob!: UserRec;
  let genel = '';
  const { svc, page, pageErrors } = await openPage((s) => {
    ada = s.seedUser({ username: 'ada', display_name: 'Ada' });
    bob = s.seedUser({ username: 'bob', display_name: 'Bob' });
    const seeded = s.seedServer(
      'Kahve',
      ada.id,
      [bob.id],
      [
        { type: 'text', name: 'genel' },
        { type: 'text', name: 'duyurular' },
        { type: 'voice', name: 'Sohbet' },
      ],
    );
    genel = seeded.channels.find((c) => c.name === 'genel')!.id;
    seed(s, { ada, bob, genel });
    return storedFor(s, ada);
  });
  const other = await openAnotherPage(storedFor(svc, bob));
  await Promise.all([svc.waitForSockets(ada.id), svc.waitForSockets(bob.id)]);
  for (const p of [page, other.page]) await box(p).waitFor();
  return { svc, ada, bob, genel, page, other: other.page, errors: [pageErrors, other.pageErrors] } satisfies Pair;
}

export const box = (page: Page) => page.getByRole('textbox', { name: '#genel kanalına yaz' });
export const texts = (page: Page) => page.locator('.message-text').allTextContents();
export const list = (page: Page) => page.locator('.message-list');
export const scrollState = (page: Page) =>
  list(page).evaluate((el) => ({ top: el.scrollTop, gap: el.scrollHeight - el.scrollTop - el.clientHeight }));

export async function post(svc: TestService, user: UserRec, channelId: string, content: string) {
  const response = await fetch(`${svc.url}/api/channels/${channelId}/messages`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${svc.signIn(user.id)}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content, attachments: [] }),
  });
  expect(response.status).toBe(200);
}
