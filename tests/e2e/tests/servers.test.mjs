// The server screens inside the real program (its own engine, Chromium 102): after signing in,
// a server's channel lists and the people in its voice channels render, and a channel's context
// menu opens at the pointer.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { startProgram, waitFor } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';

test('signs in, opens a server with its channels and the people in voice, and opens a context menu', async () => {
  const service = startService({
    users: [
      { username: 'ada', password: 'analytical engine', display_name: 'Ada Lovelace' },
      { username: 'bob', display_name: 'Bob' },
    ],
    servers: [
      {
        name: 'Kahve',
        owner: 'ada',
        members: ['bob'],
        channels: [
          { type: 'text', name: 'genel' },
          { type: 'text', name: 'duyurular' },
          { type: 'voice', name: 'Sohbet' },
          { type: 'voice', name: 'Oyun' },
        ],
        voice: { Sohbet: ['bob'] },
      },
      { name: 'Bahçe', owner: 'bob', members: ['ada'] },
    ],
  });
  const { url } = await service.ready;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await signIn(page, url, 'ada', 'analytical engine');

    const rail = page.getByRole('navigation', { name: 'Servers' });
    await rail.getByRole('button', { name: 'Bahçe' }).waitFor({ timeout: 30000 });
    await rail.getByRole('button', { name: 'Kahve' }).click();
    const sidebar = page.getByRole('complementary', { name: 'Kahve', exact: true });
    await sidebar.waitFor();
    const names = (section) => sidebar.getByRole('region', { name: section }).locator('.channel-name').allTextContents();
    await waitFor('the text channels', async () => (await names('Text channels')).join() === 'genel,duyurular');
    assert.deepEqual(await names('Voice channels'), ['Sohbet', 'Oyun']);
    const sohbet = sidebar.locator('.voice-channel').first();
    await sohbet.locator('.person-name', { hasText: 'Bob' }).waitFor();
    assert.equal(await sohbet.locator('.channel-count').textContent(), '1');

    const row = sidebar.locator('.channel', { hasText: 'duyurular' });
    const box = await row.boundingBox();
    await page.mouse.click(box.x + 20, box.y + 10, { button: 'right' });
    const menu = page.getByRole('menu', { name: 'duyurular' });
    await menu.waitFor();
    const menuBox = await menu.boundingBox();
    assert.equal(Math.round(menuBox.x), Math.round(box.x + 20));
    assert.equal(Math.round(menuBox.width), 240);
    assert.deepEqual(
      await menu.getByRole('menuitem').allTextContents(),
      ['Mark as read', 'Mute notifications', 'Rename', 'Delete channel'],
    );
    await page.keyboard.press('Escape');
    await waitFor('the menu to close', async () => (await menu.count()) === 0);
  } finally {
    const status = await program.stop();
    await service.stop();
    assert.equal(status.code, 0, program.output);
  }
});
