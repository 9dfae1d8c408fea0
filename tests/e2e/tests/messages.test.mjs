// A text conversation inside the real program (its own engine, Chromium 102): the signed-in user
// sends a message with Enter and it reaches the other person; a message the other person sends
// arrives live.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, waitFor } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';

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
