// Reports, mentions and search in the built page against the service test double, with two
// signed-in people.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { box, list, pair, texts } from './conversation_pair';
import { useBrowser } from './harness';
import { kSearchDebounceMs } from '../src/containers/messages/MessageSearch';

useBrowser();

const item = (page: Page, text: string) => page.locator('.message', { hasText: text });
const tool = async (page: Page, text: string, name: string) => {
  await item(page, text).hover();
  return item(page, text).getByRole('button', { name, exact: true });
};

describe('group headers', () => {
  it('carry the author’s picture once per group', async () => {
    const { page } = await pair((s, { ada, bob, genel }) => {
      s.seedMessages(bob.id, ['bir', 'iki'], { channelId: genel });
      s.seedMessages(ada.id, ['üç'], { channelId: genel });
    });
    await item(page, 'üç').waitFor();
    const avatars = page
      .locator('.message')
      .evaluateAll((items) => items.map((i) => i.querySelector('.message-head .person-avatar')?.textContent ?? null));
    expect(await avatars).toEqual(['B', null, 'A']);
  });
});

describe('the tools of a message', () => {
  it('take one tab stop per message, the arrow keys moving within them', async () => {
    const { page } = await pair((s, { bob, genel }) => {
      s.seedMessages(bob.id, ['bir', 'iki', 'üç'], { channelId: genel });
    });
    await item(page, 'üç').waitFor();
    const focused = () =>
      page.evaluate(() => {
        const active = document.activeElement;
        const text = active?.closest('.message')?.querySelector('.message-text')?.textContent ?? null;
        return [text, active?.getAttribute('aria-label') ?? null];
      });
    await item(page, 'bir').getByRole('button', { name: 'Tepki ekle' }).focus();
    await page.keyboard.press('Tab');
    expect(await focused()).toEqual(['iki', 'Tepki ekle']);
    await page.keyboard.press('ArrowRight');
    expect(await focused()).toEqual(['iki', 'Yanıtla']);
    await page.keyboard.press('Tab');
    expect(await focused()).toEqual(['üç', 'Tepki ekle']);
    await page.keyboard.press('ArrowLeft');
    expect(await focused()).toEqual(['üç', 'Şikâyet et']);
    // Back to the middle message: its toolbar's stop is the tool last focused there.
    await page.keyboard.press('Shift+Tab');
    expect(await focused()).toEqual(['iki', 'Yanıtla']);
  });
});

describe('report', () => {
  it('reports another person’s message with a reason of at least three characters; never one’s own', async () => {
    const { svc, page, ada, bob } = await pair((s, { ada, bob, genel }) => {
      s.seedMessages(ada.id, ['benim mesajım'], { channelId: genel });
      s.seedMessages(bob.id, ['kaba bir söz'], { channelId: genel });
    });
    await item(page, 'kaba bir söz').waitFor();
    expect(await (await tool(page, 'benim mesajım', 'Şikâyet et')).count()).toBe(0);

    await (await tool(page, 'kaba bir söz', 'Şikâyet et')).click();
    const dialog = page.getByRole('dialog', { name: 'Bob hakkında şikâyet' });
    await dialog.locator('.report-excerpt', { hasText: 'kaba bir söz' }).waitFor();
    await dialog.getByText('Sunucuyu işleten kişi kimin şikâyet ettiğini görür; şikâyet edilen kişi görmez.').waitFor();
    const reason = dialog.getByRole('textbox', { name: 'Ne oldu?' });
    const send = dialog.getByRole('button', { name: 'Gönder' });
    await reason.fill('  ab  ');
    expect(await send.isDisabled()).toBe(true);
    await reason.fill('  hakaret etti  ');
    await send.click();
    await dialog
      .getByText(
        'Şikâyetin sunucuyu işleten kişiye iletildi. Bu kişiyi görmek istemiyorsan profilinden engelleyebilirsin.',
      )
      .waitFor();
    const [report] = [...svc.state.reports.values()];
    expect(report).toMatchObject({ about_user_id: bob.id, reason: 'hakaret etti', excerpt: 'kaba bir söz' });
    expect(report!.reporter_name).toBe(ada.display_name);
    await dialog.getByRole('button', { name: 'Tamam' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
  });
});

describe('mentions', () => {
  it('lists members while "@" is typed, moves with the arrows (wrapping) and inserts with Enter', async () => {
    const { page, other } = await pair();
    const options = page.getByRole('listbox').getByRole('option');
    const selected = () => page.locator('[role="option"][aria-selected="true"]').textContent();
    await box(page).pressSequentially('selam @');
    expect(await options.allTextContents()).toEqual(['Ada @ada', 'Bob @bob']);
    expect(await selected()).toBe('Ada @ada');
    await box(page).press('ArrowUp');
    expect(await selected()).toBe('Bob @bob');
    await box(page).press('ArrowDown');
    expect(await selected()).toBe('Ada @ada');
    await box(page).press('Escape');
    await expect.poll(() => options.count()).toBe(0);

    await box(page).pressSequentially('B');
    expect(await options.allTextContents()).toEqual(['Bob @bob']);
    await box(page).press('Enter');
    await expect.poll(() => options.count()).toBe(0);
    expect(await box(page).inputValue()).toBe('selam @bob ');
    await box(page).pressSequentially('naber');
    await box(page).press('Enter');
    await item(other, 'selam @bob naber').waitFor();
    expect(await item(other, 'selam @bob naber').getAttribute('class')).toContain('mentions-me');
    expect(await other.locator('.mention').textContent()).toBe('@bob');
  });
});

describe('search', () => {
  const numbered = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `satır ${from + i}`);

  it('waits for typing to pause, marks the matches and jumps to the chosen message', async () => {
    const { svc, page } = await pair((s, { bob, genel }) => {
      const texts = numbered(1, 120);
      texts[89] = 'Kahve falı ve kahve';
      s.seedMessages(bob.id, texts, { channelId: genel });
    });
    await page.locator('.message-text', { hasText: 'satır 120' }).waitFor();
    const searches = () => svc.requests.filter((r) => r.path.endsWith('/messages/search'));

    await page.getByRole('button', { name: 'Mesajlarda ara' }).click();
    const field = page.getByRole('searchbox', { name: 'Bu sunucunun mesajlarında ara' });
    // The page's clock stands still while the word is typed, so that a keystroke a loaded
    // machine delivers late is no pause; the search goes out on the debounce's last
    // millisecond and not before.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await field.pressSequentially('k');
    await page.getByText('En az iki harf yaz.').waitFor();
    await field.pressSequentially('ahve', { delay: 60 });
    await page.clock.runFor(kSearchDebounceMs - 1);
    expect(searches()).toEqual([]);
    await page.clock.runFor(1);
    const hit = page.locator('.search-hit');
    await expect.poll(() => hit.count()).toBe(1);
    await page.clock.resume();
    expect(searches().map((r) => r.query.q)).toEqual(['kahve']);
    expect(await hit.locator('mark').allTextContents()).toEqual(['Kahve', 'kahve']);
    expect(await hit.locator('.search-hit-head').textContent()).toContain('Bob #genel');

    await field.fill('yok böyle');
    await page.getByText('Eşleşen mesaj yok.').waitFor();
    await field.fill('kahve');
    await hit.click();
    await expect.poll(() => page.locator('.message-search').count()).toBe(0);
    // The message is brought to the middle of the list.
    const middle = async () => {
      const target = (await item(page, 'Kahve falı').boundingBox())!;
      const view = (await list(page).boundingBox())!;
      return Math.abs(target.y + target.height / 2 - (view.y + view.height / 2));
    };
    await expect.poll(middle).toBeLessThan(30);
  });

  it('opens the channel of a hit and says when only the newest hits are shown', async () => {
    const { page } = await pair((s, { bob }) => {
      const duyurular = s.state.serverChannels([...s.state.servers.keys()][0]!).find((c) => c.name === 'duyurular')!;
      s.seedMessages(
        bob.id,
        Array.from({ length: 35 }, (_, i) => `çay ${i}`),
        { channelId: duyurular.id },
      );
    });
    await box(page).waitFor();
    await page.getByRole('button', { name: 'Mesajlarda ara' }).click();
    await page.getByRole('searchbox', { name: 'Bu sunucunun mesajlarında ara' }).fill('ÇAY');
    await page.getByText('En yeni 35 sonuç gösteriliyor.').waitFor();
    await page.locator('.search-hit', { hasText: 'çay 34' }).click();
    await page.getByRole('textbox', { name: '#duyurular kanalına yaz' }).waitFor();
    await expect.poll(() => texts(page).then((t) => t.at(-1))).toBe('çay 34');
  });

  it('closes with Escape', async () => {
    const { page } = await pair();
    await page.getByRole('button', { name: 'Mesajlarda ara' }).click();
    await page.getByRole('searchbox').waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('searchbox').count()).toBe(0);
  });
});
