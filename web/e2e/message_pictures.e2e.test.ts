// Pictures in conversations, in the built page against the service test double with two
// signed-in people: chosen, pasted and dropped pictures sent and shown at their sizes, the
// lightbox, the limit of four, clearing on a conversation change, a refused picture and a
// picture that cannot be fetched.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { box, pair } from './conversation_pair';
import { useBrowser } from './harness';
import { solidPng } from './png';

useBrowser();

const chooser = (page: Page) => page.locator('.composer input[type="file"]');
const pendingCount = (page: Page) => page.locator('.pending-picture').count();
const channel = (page: Page, name: string) =>
  page.locator('.channel', { has: page.locator('.channel-name', { hasText: new RegExp(`^${name}$`) }) });

/** Offers pictures made in the page through a paste into the box or a drop on the conversation. */
async function offer(page: Page, how: 'paste' | 'drop', sizes: Array<[number, number]>) {
  await page.evaluate(
    async ({ how, sizes }) => {
      const transfer = new DataTransfer();
      for (const [width, height] of sizes) {
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        canvas.getContext('2d')!.fillRect(0, 0, width, height);
        const blob = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), 'image/png'));
        transfer.items.add(new File([blob], `${width}x${height}.png`, { type: 'image/png' }));
      }
      if (how === 'paste') {
        const target = document.querySelector('.composer textarea')!;
        target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
      } else {
        const target = document.querySelector('.message-list')!;
        target.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        await new Promise((resolve) => setTimeout(resolve, 100));
        if (!document.querySelector('.conversation.dragging')) throw new Error('no outline while dragging');
        target.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      }
    },
    { how, sizes },
  );
}

describe('pictures', () => {
  it('sends chosen, pasted and dropped pictures; the other person sees them at their sizes and enlarges one', async () => {
    const { svc, page, other, genel, errors } = await pair();
    await chooser(page).setInputFiles({ name: 'mavi.png', mimeType: 'image/png', buffer: solidPng(300, 200) });
    await offer(page, 'paste', [[50, 40]]);
    await offer(page, 'drop', [[2400, 600]]);
    await expect.poll(() => pendingCount(page)).toBe(3);
    expect(await page.locator('.conversation.dragging').count()).toBe(0);

    await box(page).fill('üç resim');
    await box(page).press('Enter');
    const pictures = other.locator('.message', { hasText: 'üç resim' }).locator('.message-picture');
    await expect.poll(() => pictures.count()).toBe(3);
    expect(await pendingCount(page)).toBe(0);

    // Small PNGs go as they are; the wide one is shrunk to 2000 pixels and sent as JPEG.
    const [sent] = svc.state.conversationMessages(genel);
    const stored = sent!.attachments.map((a) => svc.state.attachments.get(a.id)!);
    expect(stored.map((a) => [a.width, a.height, a.type])).toEqual([
      [300, 200, 'image/png'],
      [50, 40, 'image/png'],
      [2000, 500, 'image/jpeg'],
    ]);
    // Each frame is as wide as its picture, at most 360 pixels, at the picture's aspect.
    await expect
      .poll(() => pictures.locator('img').evaluateAll((imgs) => imgs.map((i) => (i as HTMLImageElement).naturalWidth)))
      .toEqual([300, 50, 2000]);
    const frames = await pictures.evaluateAll((els) =>
      els.map((e) => [Math.round(e.getBoundingClientRect().width), Math.round(e.getBoundingClientRect().height)]),
    );
    expect(frames).toEqual([
      [300, 200],
      [50, 40],
      [360, 90],
    ]);

    await pictures.first().click();
    const lightbox = other.getByRole('dialog', { name: 'Görsel' });
    await expect.poll(() => lightbox.locator('img').evaluate((i) => (i as HTMLImageElement).naturalWidth)).toBe(300);
    await other.keyboard.press('Escape');
    await expect.poll(() => lightbox.count()).toBe(0);
    await pictures.nth(2).click();
    await lightbox.getByRole('button', { name: 'Kapat' }).click();
    await expect.poll(() => lightbox.count()).toBe(0);
    await pictures.nth(1).click();
    await lightbox.click({ position: { x: 5, y: 5 } });
    await expect.poll(() => lightbox.count()).toBe(0);
    expect(errors.flat()).toEqual([]);
  });

  it('takes at most four, and a conversation change leaves none waiting', async () => {
    const { page } = await pair();
    await offer(page, 'drop', [[10, 10]]);
    await offer(page, 'drop', Array(6).fill([10, 10]) as Array<[number, number]>);
    await expect.poll(() => pendingCount(page)).toBe(4);
    await page.getByRole('alert').getByText('Bir mesajda en fazla 4 görsel olabilir.').waitFor();
    expect(await page.getByRole('button', { name: 'Görsel ekle' }).isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Görseli kaldır' }).first().click();
    expect(await pendingCount(page)).toBe(3);
    await channel(page, 'duyurular').click();
    await page.getByRole('textbox', { name: '#duyurular kanalına yaz' }).waitFor();
    expect(await pendingCount(page)).toBe(0);
    await channel(page, 'genel').click();
    await box(page).waitFor();
    expect(await pendingCount(page)).toBe(0);
  });

  it('a picture that cannot be read stops the send and comes back with the text', async () => {
    const { svc, page, genel } = await pair();
    await chooser(page).setInputFiles({ name: 'bozuk.png', mimeType: 'image/png', buffer: Buffer.from('not a png') });
    await box(page).fill('bozuk resim');
    await box(page).press('Enter');
    await page.getByRole('alert').getByText('Bu görsel gönderilemiyor: çok büyük ya da okunamıyor.').waitFor();
    expect(await box(page).inputValue()).toBe('bozuk resim');
    expect(await pendingCount(page)).toBe(1);
    expect(svc.state.conversationMessages(genel)).toHaveLength(0);
  });

  it('shows its text in the frame when a picture cannot be fetched', async () => {
    const { page } = await pair((svc, { bob, genel }) => {
      const [message] = svc.seedMessages(bob.id, ['kayıp resim'], { channelId: genel });
      message!.attachments = [{ id: 'a-gone', width: 120, height: 80 }];
    });
    const frame = page.locator('.message', { hasText: 'kayıp resim' }).locator('.message-picture');
    await frame.getByText('Görsel yüklenemedi').waitFor();
  });
});
