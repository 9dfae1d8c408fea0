// The voice stage as drawn by the browser, with the fake shell standing in for the native voice
// engine: whoever speaks wears a ring in the theme's "live" colour that a gap sets apart from the
// avatar, whatever the avatar's own colour; a silent participant wears none; and the user's
// uploaded picture shows on their tile and in the dock instead of their initial.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { storedFor } from './conversation_pair';
import { engineSends, kFakeMedia } from './fake_engine';
import { fakeShellScript } from './fake_shell_script';
import { openPage, screenshot, useBrowser } from './harness';
import { solidPng } from './png';

useBrowser();

type Rgb = [number, number, number];

/** A theme colour of the page, as its three channels. */
const themeColour = (page: Page, name: string): Promise<Rgb> =>
  page.evaluate(
    (n) => getComputedStyle(document.documentElement).getPropertyValue(`--${n}`).trim().split(/\s+/).map(Number) as Rgb,
    name,
  );

/**
 * The colours drawn on screen at the given distances outside a round avatar's edge, on the four
 * sides of it: the picture is taken by the browser and read back through a canvas of the page.
 */
async function coloursAround(page: Page, selector: string, distances: number[]): Promise<Rgb[][]> {
  const box = (await page.locator(selector).boundingBox())!;
  const margin = 12;
  const clip = { x: box.x - margin, y: box.y - margin, width: box.width + 2 * margin, height: box.height + 2 * margin };
  const png = (await page.screenshot({ clip })).toString('base64');
  return page.evaluate(
    async ({ png, size, margin, distances }) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d')!;
      context.drawImage(image, 0, 0);
      // The screenshot is in device pixels; the box in CSS pixels.
      const scale = image.width / (size + 2 * margin);
      const centre = margin + size / 2;
      const at = (x: number, y: number) => [
        ...context.getImageData(Math.round(x * scale), Math.round(y * scale), 1, 1).data.slice(0, 3),
      ];
      return distances.map((d) => {
        const r = size / 2 + d;
        return [at(centre + r, centre), at(centre - r, centre), at(centre, centre + r), at(centre, centre - r)];
      });
    },
    { png, size: box.width, margin, distances },
  ) as Promise<Rgb[][]>;
}

const distance = (a: Rgb, b: Rgb) => Math.max(...a.map((v, i) => Math.abs(v - b[i]!)));

describe.each(['grafit', 'petrol'] as const)('the voice stage in the %s theme', (theme) => {
  it('rings the speaker apart from the avatar, not the silent, and shows uploaded pictures', async () => {
    let ada = '';
    let bob = '';
    const { svc, page, pageErrors } = await openPage(
      (s) => {
        ada = s.seedUser({ username: 'ada', display_name: 'Ada' }).id;
        const bobRec = s.seedUser({ username: 'bob', display_name: 'Bob' });
        bobRec.avatar = { bytes: solidPng(64, 64, [200, 40, 160]), type: 'image/png' };
        bobRec.avatar_version = 1;
        bob = bobRec.id;
        s.seedServer(
          'Kahve',
          ada,
          [bob],
          [
            { type: 'text', name: 'genel' },
            { type: 'voice', name: 'Sohbet' },
          ],
        );
        return { ...storedFor(s, bobRec), theme };
      },
      kFakeMedia,
      await fakeShellScript(),
    );
    await page.getByRole('navigation', { name: 'Sunucular' }).getByRole('button', { name: 'Kahve' }).click();
    await svc.waitForSockets(bob);
    await page.locator('.voice-channel .channel', { hasText: 'Sohbet' }).click();
    await page.locator('.dock').getByText('Ses bağlı').waitFor();
    await engineSends(page, {
      type: 'state',
      participants: [
        { id: bob, name: 'Bob', isLocal: true, micEnabled: true, speaking: false, attributes: {} },
        { id: ada, name: 'Ada', isLocal: false, micEnabled: true, speaking: true, attributes: {} },
      ],
    });
    const adaAvatar = `.tile[data-person="${ada}"] .person-avatar`;
    const bobAvatar = `.tile[data-person="${bob}"] .person-avatar`;
    await page.locator(`.tile[data-person="${ada}"][data-speaking]`).waitFor();
    // Bob's picture on his tile and in the dock, where his initial stood.
    await page.locator(`${bobAvatar} img`).waitFor();
    await page.locator('.dock .dock-controls .person-avatar img').waitFor();
    await page.waitForTimeout(300); // the ring's fade-in

    const live = await themeColour(page, 'live');
    const tile = await themeColour(page, 'surface');
    const [inside, gap, ring, outside] = await coloursAround(page, adaAvatar, [-3, 1.5, 4.5, 9]);
    const fill = inside![0]!;
    expect(distance(fill, live), `the avatar's own colour ${fill} against live ${live}`).toBeGreaterThan(40);
    for (const pixel of ring!) expect(distance(pixel, live), `ring ${pixel} against live ${live}`).toBeLessThan(24);
    for (const pixel of gap!) expect(distance(pixel, live), `gap ${pixel} against live ${live}`).toBeGreaterThan(40);
    for (const pixel of outside!) expect(distance(pixel, tile), `tile ${pixel} against ${tile}`).toBeLessThan(24);

    const [silentRing] = await coloursAround(page, bobAvatar, [4.5]);
    for (const pixel of silentRing!)
      expect(distance(pixel, tile), `no ring: ${pixel} against ${tile}`).toBeLessThan(24);
    expect(pageErrors).toEqual([]);
  });
});

describe('the soundboard panel', () => {
  it('opens above the dock card, leaving the voice bar and its buttons uncovered', async () => {
    let bob = '';
    let serverId = '';
    const { svc, page, pageErrors } = await openPage(
      (s) => {
        const ada = s.seedUser({ username: 'ada', display_name: 'Ada' }).id;
        const bobRec = s.seedUser({ username: 'bob', display_name: 'Bob' });
        bob = bobRec.id;
        serverId = s.seedServer('Kahve', ada, [bob], [{ type: 'voice', name: 'Sohbet' }]).server.id;
        return storedFor(s, bobRec);
      },
      kFakeMedia,
      await fakeShellScript(),
    );
    for (const name of ['zil', 'davul', 'alkış', 'korna']) {
      const response = await fetch(`${svc.url}/api/servers/${serverId}/sounds?name=${encodeURIComponent(name)}`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${svc.signIn(bob)}`, 'Content-Type': 'audio/wav' },
        body: new Uint8Array(64),
      });
      expect(response.status).toBe(200);
    }
    await page.getByRole('navigation', { name: 'Sunucular' }).getByRole('button', { name: 'Kahve' }).click();
    await svc.waitForSockets(bob);
    await page.locator('.voice-channel .channel', { hasText: 'Sohbet' }).click();
    const dock = page.locator('.dock');
    await dock.getByText('Ses bağlı').waitFor();
    await dock.getByRole('button', { name: 'Ses panosu' }).click();
    const panel = page.getByRole('dialog', { name: 'Ses panosu' });
    await panel.getByText('korna').waitFor();
    await screenshot(page, 'soundboard-over-dock');

    const p = (await panel.boundingBox())!;
    const card = (await dock.locator('.dock-card').boundingBox())!;
    expect(p.y + p.height, 'the panel ends above the dock card').toBeLessThanOrEqual(card.y);
    expect(p.y, 'the panel starts inside the window').toBeGreaterThanOrEqual(0);
    // What it stands above stays reachable: the voice bar's own button takes the click.
    for (const button of ['.voice-bar-show', '.voice-leave', '.share-button'])
      await dock.locator(button).click({ trial: true, timeout: 2000 });
    expect(pageErrors).toEqual([]);
  });
});
