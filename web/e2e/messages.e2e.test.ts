// Conversations in the built page against the service test double, with two signed-in people:
// paging, live arrival with and without following the end, sending and receiving, and the
// queued send that must not go out behind a failed one.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { UserRec } from '../test-service/state';
import { box, list, pair, post, scrollState, texts } from './conversation_pair';
import { useBrowser } from './harness';

useBrowser();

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

describe('message actions', () => {
  const item = (page: Page, text: string) => page.locator('.message', { hasText: text });
  const tool = async (page: Page, text: string, name: string) => {
    await item(page, text).hover();
    return item(page, text).getByRole('button', { name, exact: true });
  };

  it('edits one own message in place: Enter saves for both people, Escape gives up', async () => {
    const { svc, page, other, ada, genel, errors } = await pair((s, { ada, genel }) => {
      s.seedMessages(ada.id, ['ilk hali'], { channelId: genel });
    });
    await item(page, 'ilk hali').waitFor();
    expect(await (await tool(other, 'ilk hali', 'Düzenle')).count()).toBe(0);

    await (await tool(page, 'ilk hali', 'Düzenle')).click();
    const editor = page.getByRole('textbox', { name: 'Düzenle' });
    expect(await editor.evaluate((el: HTMLTextAreaElement) => el.selectionStart === el.value.length)).toBe(true);
    await page.getByText('Enter kaydeder, Esc vazgeçer.').waitFor();
    await editor.press('Escape');
    await expect.poll(() => editor.count()).toBe(0);

    await (await tool(page, 'ilk hali', 'Düzenle')).click();
    await editor.fill('  yeni hali ');
    await editor.press('Enter');
    for (const p of [page, other]) {
      await expect.poll(() => texts(p)).toEqual(['yeni hali (düzenlendi)']);
    }
    expect(svc.requests.filter((r) => r.method === 'PATCH').map((r) => r.json)).toEqual([{ content: 'yeni hali' }]);
    expect(svc.state.conversationMessages(genel)[0]!.user_id).toBe(ada.id);
    expect(errors.flat()).toEqual([]);
  });

  it('reacts with a chosen emoji and toggles a chip, counted for both people', async () => {
    const { page, other } = await pair((s, { ada, genel }) => {
      s.seedMessages(ada.id, ['tepki bekliyor'], { channelId: genel });
    });
    await item(other, 'tepki bekliyor').waitFor();
    await (await tool(other, 'tepki bekliyor', 'Tepki ekle')).click();
    await other.getByRole('group', { name: 'Tepki ekle' }).getByRole('button', { name: '👍' }).click();
    const chip = (p: Page) => item(p, 'tepki bekliyor').locator('.reaction');
    await expect.poll(() => chip(page).textContent()).toBe('👍 1');
    expect(await chip(other).getAttribute('aria-pressed')).toBe('true');
    expect(await chip(page).getAttribute('aria-pressed')).toBe('false');

    await chip(page).click();
    await expect.poll(() => chip(other).textContent()).toBe('👍 2');
    await chip(other).click();
    await expect.poll(() => chip(page).textContent()).toBe('👍 1');
    expect(await chip(page).getAttribute('aria-pressed')).toBe('true');
  });

  it('answers a message with its quote; Escape in the box cancels the reply', async () => {
    const { svc, page, other, ada } = await pair((s, { ada, genel }) => {
      s.seedMessages(ada.id, ['soru burada'], { channelId: genel });
    });
    await (await tool(other, 'soru burada', 'Yanıtla')).click();
    const bar = other.locator('.reply-bar');
    expect(await bar.textContent()).toContain('Yanıtlanan: Ada');
    await box(other).press('Escape');
    await expect.poll(() => bar.count()).toBe(0);

    await (await tool(other, 'soru burada', 'Yanıtla')).click();
    await box(other).pressSequentially('cevap');
    await box(other).press('Enter');
    await expect.poll(() => bar.count()).toBe(0);
    for (const p of [page, other]) {
      await expect.poll(() => item(p, 'cevap').locator('.message-quote').textContent()).toBe('Ada soru burada');
    }
    const quoted = svc.state.conversationMessages([...svc.state.messages.keys()][0]!)[0]!;
    expect(quoted.user_id).toBe(ada.id);
    expect(svc.requests.filter((r) => r.method === 'POST').map((r) => r.json)).toContainEqual({
      content: 'cevap',
      replyTo: quoted.id,
      attachments: [],
    });
  });

  it('deletes an own message, and the owner deletes anyone’s; a member cannot delete others’', async () => {
    const { page, other } = await pair((s, { ada, bob, genel }) => {
      s.seedMessages(ada.id, ['adanın mesajı'], { channelId: genel });
      s.seedMessages(bob.id, ['bobun birinci', 'bobun ikinci'], { channelId: genel });
    });
    await item(other, 'bobun ikinci').waitFor();
    expect(await (await tool(other, 'adanın mesajı', 'Mesajı sil')).count()).toBe(0);

    // One press only asks; the second deletes.
    await (await tool(other, 'bobun birinci', 'Mesajı sil')).click();
    const ask = item(other, 'bobun birinci').getByRole('button', { name: 'Emin misin?', exact: true });
    await ask.waitFor();
    await other.waitForTimeout(300);
    expect(await texts(page)).toEqual(['adanın mesajı', 'bobun birinci', 'bobun ikinci']);
    await ask.click();
    // The deletion reaches this page as a live update that moves the list up under the mouse: a
    // hover made before it lands on another message, and the tools hovered for never show.
    await item(page, 'bobun birinci').waitFor({ state: 'detached' });
    await (await tool(page, 'bobun ikinci', 'Mesajı sil')).click();
    await item(page, 'bobun ikinci').getByRole('button', { name: 'Emin misin?', exact: true }).click();
    for (const p of [page, other]) {
      await expect.poll(() => texts(p)).toEqual(['adanın mesajı']);
    }
  });
});

describe('direct messages', () => {
  it('sends and receives in a thread between friends, with only deleting one’s own message offered', async () => {
    const { svc, page, other, ada, bob, errors } = await pair((s, { ada, bob }) => s.befriend(ada.id, bob.id));
    const open = async (p: Page, friend: UserRec) => {
      await p.getByRole('button', { name: 'Ana sayfa' }).click();
      await p.locator(`.dm-item[data-user="${friend.id}"]`).click();
    };
    await open(page, bob);
    await open(other, ada);
    const dmBox = page.getByRole('textbox', { name: 'Bob kişisine yaz' });
    await page.getByText('Bob ile henüz mesajlaşmadınız. İlk mesajı sen yaz.').waitFor();
    await dmBox.fill('selam @bob');
    await dmBox.press('Enter');
    await expect.poll(() => texts(other)).toEqual(['selam @bob']);
    expect(await other.locator('.mention').count()).toBe(0);

    await other.getByRole('textbox', { name: 'Ada kişisine yaz' }).fill('sana da');
    await other.getByRole('textbox', { name: 'Ada kişisine yaz' }).press('Enter');
    await expect.poll(() => texts(page)).toEqual(['selam @bob', 'sana da']);

    const mine = page.locator('.message', { hasText: 'selam @bob' });
    await mine.hover();
    // The tools are icons named by their labels.
    const names = mine
      .locator('.message-tools button')
      .evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label')));
    expect(await names).toEqual(['Mesajı sil']);
    const theirs = page.locator('.message', { hasText: 'sana da' });
    await theirs.hover();
    expect(await theirs.locator('.message-tools button').count()).toBe(0);
    await mine.hover();
    await mine.getByRole('button', { name: 'Mesajı sil' }).click();
    await mine.getByRole('button', { name: 'Emin misin?' }).click();
    await expect.poll(() => texts(other)).toEqual(['sana da']);
    expect(svc.requests.some((r) => r.method === 'DELETE' && r.path.startsWith('/api/dms/messages/'))).toBe(true);
    expect(errors.flat()).toEqual([]);
  });
});
