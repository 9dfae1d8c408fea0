// The front end inside the real program signs in against the chat service's test double (run
// as a process of its own from web/test-service), over the page's own REST client and socket.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { startProgram, waitFor } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';

test('signs in with a wrong and then the right password and shows the main view', async () => {
  const service = startService({ users: [{ username: 'ada', password: 'analytical engine', display_name: 'Ada Lovelace' }] });
  const { url } = await service.ready;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await page.evaluate((serverUrl) => {
      localStorage.setItem('morvo-app', JSON.stringify({ state: { serverUrl }, version: 0 }));
      localStorage.setItem('morvo-language', JSON.stringify({ state: { language: 'en' }, version: 0 }));
    }, url);
    await page.reload();
    await page.locator('input[name=identifier]').waitFor({ timeout: 30000 });
    await waitFor('the server to read reachable', async () =>
      (await page.getByTestId('reachability').textContent()) === 'Connected to the server');

    await page.locator('input[name=identifier]').fill('ada');
    await page.locator('input[name=password]').fill('wrong password');
    await page.locator('form button[type=submit]').click();
    await waitFor('the refusal', async () =>
      (await page.getByRole('alert').textContent().catch(() => null)) === 'Wrong e-mail, username or password');

    await page.locator('input[name=password]').fill('analytical engine');
    await page.locator('form button[type=submit]').click();
    await page.getByRole('region', { name: 'Ada Lovelace' }).waitFor({ timeout: 30000 });
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-app')));
    assert.equal(stored.state.user.username, 'ada');
    assert.equal(typeof stored.state.token, 'string');
  } finally {
    const status = await program.stop();
    await service.stop();
    assert.equal(status.code, 0, program.output);
  }
});
