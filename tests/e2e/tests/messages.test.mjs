// A text conversation inside the real program (its own engine, Chromium 102): the signed-in user
// sends a message with Enter and it reaches the other person; a message the other person sends
// arrives live.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { startProgram, waitFor } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';
import { openKahve } from '../lib/world.mjs';

async function call(url, token, method, path, body) {
  const response = await fetch(`${url}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${method} ${path}`);
  return response.json();
}

test('sends a message with Enter and receives one live', async () => {
  const service = startService({
    users: [
      { username: 'ada', password: 'analytical engine', display_name: 'Ada Lovelace' },
      { username: 'bob', password: 'difference engine', display_name: 'Bob' },
    ],
    servers: [{ name: 'Kahve', owner: 'ada', members: ['bob'] }],
  });
  const { url, servers } = await service.ready;
  const bob = await call(url, null, 'POST', '/api/auth/login', { identifier: 'bob', password: 'difference engine' });
  const channels = await call(url, bob.token, 'GET', `/api/servers/${servers.Kahve}/channels`);
  const genel = channels.find((c) => c.name === 'genel').id;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await signIn(page, url, 'ada', 'analytical engine');

    const rail = page.getByRole('navigation', { name: 'Servers' });
    await rail.getByRole('button', { name: 'Kahve' }).waitFor({ timeout: 30000 });
    await rail.getByRole('button', { name: 'Kahve' }).click();
    const box = page.getByRole('textbox', { name: 'Message #genel' });
    await box.waitFor();
    await page.getByText('No messages in this channel yet. Write the first one.').waitFor();
    await box.pressSequentially('hello from the program');
    await box.press('Enter');
    await waitFor('the message to reach the service', async () => {
      const list = await call(url, bob.token, 'GET', `/api/channels/${genel}/messages`);
      return list.length === 1 && list[0].content === 'hello from the program';
    });
    assert.equal(await box.inputValue(), '');

    await call(url, bob.token, 'POST', `/api/channels/${genel}/messages`, {
      content: 'hi Ada, see https://example.org.',
      attachments: [],
    });
    const texts = () => page.locator('.message-text').allTextContents();
    await waitFor('the answer to arrive', async () => (await texts()).length === 2);
    assert.deepEqual(await texts(), ['hello from the program', 'hi Ada, see https://example.org.']);
    assert.equal(await page.locator('.message-text a').getAttribute('href'), 'https://example.org');
  } finally {
    const status = await program.stop();
    await service.stop();
    assert.equal(status.code, 0, program.output);
  }
});

test('sends a picture drawn in the program and shows one the other person sends', async () => {
  const service = startService({
    users: [
      { username: 'ada', password: 'analytical engine', display_name: 'Ada Lovelace' },
      { username: 'bob', password: 'difference engine', display_name: 'Bob' },
    ],
    servers: [{ name: 'Kahve', owner: 'ada', members: ['bob'] }],
  });
  const { url, servers } = await service.ready;
  const bob = await call(url, null, 'POST', '/api/auth/login', { identifier: 'bob', password: 'difference engine' });
  const channels = await call(url, bob.token, 'GET', `/api/servers/${servers.Kahve}/channels`);
  const genel = channels.find((c) => c.name === 'genel').id;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await signIn(page, url, 'ada', 'analytical engine');
    const rail = page.getByRole('navigation', { name: 'Servers' });
    await rail.getByRole('button', { name: 'Kahve' }).waitFor({ timeout: 30000 });
    await rail.getByRole('button', { name: 'Kahve' }).click();
    const box = page.getByRole('textbox', { name: 'Message #genel' });
    await box.waitFor();

    // The program's engine draws and encodes the picture, and it goes in through the chooser.
    await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 320;
      canvas.height = 180;
      const context = canvas.getContext('2d');
      context.fillStyle = '#2a6';
      context.fillRect(0, 0, 320, 180);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], 'green.png', { type: 'image/png' }));
      const input = document.querySelector('.composer input[type="file"]');
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.locator('.pending-picture').waitFor();
    await box.pressSequentially('a green picture');
    await box.press('Enter');
    let sent;
    await waitFor('the picture to reach the service', async () => {
      const list = await call(url, bob.token, 'GET', `/api/channels/${genel}/messages`);
      sent = list[0];
      return list.length === 1 && sent.attachments?.length === 1;
    });
    assert.equal(sent.content, 'a green picture');
    assert.deepEqual([sent.attachments[0].width, sent.attachments[0].height], [320, 180]);
    const picture = await fetch(`${url}/api/attachments/${sent.attachments[0].id}`, {
      headers: { Authorization: `Bearer ${bob.token}` },
    });
    const bytes = Buffer.from(await picture.arrayBuffer());
    assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG');

    // Bob answers with a picture of his own, half the size.
    const half = await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 160;
      canvas.height = 90;
      canvas.getContext('2d').fillRect(0, 0, 160, 90);
      const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    });
    const upload = await fetch(`${url}/api/channels/${genel}/attachments?width=160&height=90`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${bob.token}`, 'Content-Type': 'image/png' },
      body: new Uint8Array(half),
    });
    assert.equal(upload.status, 200);
    const { id } = await upload.json();
    await call(url, bob.token, 'POST', `/api/channels/${genel}/messages`, { content: '', attachments: [id] });
    const widths = () =>
      page.locator('.message-picture img').evaluateAll((imgs) => imgs.map((img) => img.naturalWidth));
    await waitFor('both pictures to show', async () => (await widths()).join() === '320,160');
    await page.locator('.message-picture').nth(1).click();
    await page.getByRole('dialog', { name: 'Picture' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Picture' }).waitFor({ state: 'detached' });
  } finally {
    const status = await program.stop();
    await service.stop();
    assert.equal(status.code, 0, program.output);
  }
});

test('pages back through a long conversation with the message on screen kept in place', async () => {
  const contents = Array.from({ length: 280 }, (_, i) => `message ${i + 1}`);
  const service = startService({
    users: [
      { username: 'ada', password: 'analytical engine', display_name: 'Ada Lovelace' },
      { username: 'bob', password: 'difference engine', display_name: 'Bob' },
    ],
    servers: [{ name: 'Kahve', owner: 'ada', members: ['bob'], channels: [{ type: 'text', name: 'uzun' }] }],
    messages: [{ author: 'bob', server: 'Kahve', channel: 'uzun', contents }],
  });
  const { url } = await service.ready;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await openKahve(page, url, 'ada');
    await page.getByRole('textbox', { name: 'Message #uzun' }).waitFor();
    await page.getByText('message 280', { exact: true }).waitFor();
    // Opened at its end, and still there once everything on screen has been drawn.
    const gap = await page.evaluate(async () => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      await frame();
      await frame();
      const list = document.querySelector('.message-list');
      return list.scrollHeight - list.scrollTop - list.clientHeight;
    });
    assert.ok(gap <= 1, `the view ended ${gap} px above the last message`);

    const older = page.getByRole('button', { name: 'Load older messages' });
    for (let load = 1; load <= 5; load++) {
      // Scrolled to the top as a person would; the button's page comes in above the text on
      // screen, which must stay where it was, both on the first frame and once the page has
      // been drawn.
      const moves = await page.evaluate(async () => {
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        document.querySelector('.message-list').scrollTop = 0;
        await frame();
        await frame();
        const text = document.querySelector('.message-text');
        const top = text.getBoundingClientRect().top;
        const first = document.querySelector('.message');
        document.querySelector('.load-older').click();
        while (document.querySelector('.message') === first) await frame();
        await frame();
        const atFirstFrame = text.getBoundingClientRect().top - top;
        await new Promise((r) => setTimeout(r, 300));
        await frame();
        return { text: text.textContent, atFirstFrame, settled: text.getBoundingClientRect().top - top };
      });
      assert.ok(
        Math.abs(moves.atFirstFrame) <= 1 && Math.abs(moves.settled) <= 1,
        `load ${load}: "${moves.text}" moved ${moves.atFirstFrame.toFixed(1)} px, then ${moves.settled.toFixed(1)} px`,
      );
    }
    assert.equal(await older.count(), 0);
    const texts = await page.locator('.message-text').allTextContents();
    assert.deepEqual(texts, contents);
    // One author a moment apart: one group across every page, headed by the first message only.
    assert.equal(await page.locator('.message-head').count(), 1);
    assert.equal(
      await page.locator('.message', { has: page.locator('.message-head') }).locator('.message-text').textContent(),
      'message 1',
    );
  } finally {
    const status = await program.stop();
    await service.stop();
    assert.equal(status.code, 0, program.output);
  }
});
