// Conversations in the built page against the service test double, with two signed-in people:
// paging, live arrival with and without following the end, sending and receiving, and the
// queued send that must not go out behind a failed one.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { TestService } from '../test-service/service';
import type { UserRec } from '../test-service/state';
import { openAnotherPage, openPage, useBrowser, type StoredState } from './harness';

useBrowser();

function storedFor(svc: TestService, user: UserRec): StoredState {
  return {
    serverUrl: svc.url,
    token: svc.signIn(user.id),
    user: { id: user.id, username: user.username, display_name: user.display_name, two_factor_enabled: false },
  };
}

interface Pair {
  svc: TestService;
  ada: UserRec;
  bob: UserRec;
  genel: string;
  page: Page;
  other: Page;
  errors: string[][];
}

/** Ada owns "Kahve" with Bob as a member; `seed` writes messages before either page loads. */
async function pair(seed: (svc: TestService, p: { ada: UserRec; bob: UserRec; genel: string }) => void = () => {}) {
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

const box = (page: Page) => page.getByRole('textbox', { name: '#genel kanalına yaz' });
const texts = (page: Page) => page.locator('.message-text').allTextContents();
const list = (page: Page) => page.locator('.message-list');
const scrollState = (page: Page) =>
  list(page).evaluate((el) => ({ top: el.scrollTop, gap: el.scrollHeight - el.scrollTop - el.clientHeight }));

async function post(svc: TestService, user: UserRec, channelId: string, content: string) {
  const response = await fetch(`${svc.url}/api/channels/${channelId}/messages`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${svc.signIn(user.id)}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content, attachments: [] }),
  });
  expect(response.status).toBe(200);
}

const numbered = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => `mesaj ${String(from + i).padStart(3, '0')}`);

describe('conversation', () => {
  it('shows the newest 50 of 120 messages and loads older pages without moving what is on screen', async () => {
    const { page, errors } = await pair((svc, { bob, genel }) => {
      svc.seedMessages(bob.id, numbered(1, 120), { channelId: genel });
    });
    await expect.poll(() => texts(page)).toEqual(numbered(71, 120));
    expect((await scrollState(page)).gap).toBeLessThanOrEqual(1);

    const older = page.getByRole('button', { name: 'Daha eski mesajları yükle' });
    await list(page).evaluate((el) => (el.scrollTop = 0));
    // The text, not its item: the item loses its group header once older messages of the same
    // author come before it.
    const anchor = page.locator('.message-text', { hasText: 'mesaj 071' });
    const before = (await anchor.boundingBox())!.y;
    await older.click();
    await expect.poll(() => page.locator('.message-text').count()).toBe(100);
    expect((await anchor.boundingBox())!.y).toBeCloseTo(before, 0);
    expect((await texts(page)).slice(0, 2)).toEqual(['mesaj 021', 'mesaj 022']);

    await list(page).evaluate((el) => (el.scrollTop = 0));
    await older.click();
    await expect.poll(() => texts(page)).toEqual(numbered(1, 120));
    expect(await older.count()).toBe(0);
    expect(errors.flat()).toEqual([]);
  });

  it('follows a live arrival at the end, and leaves the view alone when the user scrolled up', async () => {
    const { svc, page, bob, genel } = await pair((s, { bob, genel }) => {
      s.seedMessages(bob.id, numbered(1, 60), { channelId: genel });
    });
    await expect.poll(() => page.locator('.message-text').count()).toBe(50);
    await post(svc, bob, genel, 'canlı bir');
    await expect.poll(() => texts(page).then((t) => t.at(-1))).toBe('canlı bir');
    await expect.poll(async () => (await scrollState(page)).gap).toBeLessThanOrEqual(1);

    await list(page).evaluate((el) => (el.scrollTop = 100));
    await expect.poll(async () => (await scrollState(page)).top).toBe(100);
    await post(svc, bob, genel, 'canlı iki');
    await expect.poll(() => texts(page).then((t) => t.at(-1))).toBe('canlı iki');
    expect((await scrollState(page)).top).toBe(100);
    expect((await scrollState(page)).gap).toBeGreaterThan(80);
  });

  it('sends with Enter, keeps Shift+Enter as a new line, and the other person sees it live, grouped and typing', async () => {
    const { svc, page, other, genel, errors } = await pair();
    await page.getByText('Bu kanalda henüz mesaj yok. İlk mesajı sen yaz.').waitFor();
    await box(page).click();
    await box(page).press('Enter');
    expect(svc.state.conversationMessages(genel)).toHaveLength(0);

    await box(other).pressSequentially('sel');
    await page.locator('.typing-line').getByText('Bob').waitFor();
    expect(await page.locator('.typing-line').textContent()).toBe('Bob yazıyor…');

    await box(page).pressSequentially('iki');
    await box(page).press('Shift+Enter');
    await box(page).pressSequentially('satır <b>x</b>');
    await box(page).press('Enter');
    await expect.poll(() => texts(other)).toEqual(['iki\nsatır <b>x</b>']);
    expect(await texts(page)).toEqual(['iki\nsatır <b>x</b>']);
    expect(await box(page).inputValue()).toBe('');
    expect(await other.locator('.message-text b').count()).toBe(0);

    await box(other).fill('merhaba @ada.');
    await box(other).press('Enter');
    await expect.poll(() => texts(page)).toEqual(['iki\nsatır <b>x</b>', 'merhaba @ada.']);
    expect(await page.locator('.message.mentions-me .mention').textContent()).toBe('@ada');
    expect(await page.locator('.message.group-start').count()).toBe(2);
    expect(errors.flat()).toEqual([]);
  });

  it('gives a failed send its text back with what was typed behind it, and posts nothing on its own', async () => {
    const { svc, page, genel } = await pair();
    svc.inject({
      method: 'POST',
      path: `/api/channels/${genel}/messages`,
      status: 500,
      body: { error: 'Sunucu meşgul' },
      delayMs: 800,
      times: 1,
    });
    await box(page).fill('birinci');
    await box(page).press('Enter');
    await box(page).fill('ikinci');
    await box(page).press('Enter');
    await page.getByRole('alert').getByText('Sunucu meşgul').waitFor();
    expect(await box(page).inputValue()).toBe('birinci\nikinci');
    await new Promise((r) => setTimeout(r, 500));
    expect(svc.state.conversationMessages(genel)).toHaveLength(0);

    await box(page).press('Enter');
    await expect.poll(() => texts(page)).toEqual(['birinci\nikinci']);
    expect(await page.getByRole('alert').count()).toBe(0);
  });
});
