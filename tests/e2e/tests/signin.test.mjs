// The front end inside the real program signs in against the chat service's test double (run
// as a process of its own from web/test-service), over the page's own REST client and socket.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, waitFor } from '../lib/program.mjs';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../../../web');

function startService(plan) {
  const child = spawn(join(web, 'node_modules/.bin/vite-node'), ['test-service/main.ts', JSON.stringify(plan)], {
    cwd: web,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  child.stderr.on('data', (d) => { output += d; });
  const ready = new Promise((resolveReady, reject) => {
    let line = '';
    child.stdout.on('data', (d) => {
      line += d;
      const end = line.indexOf('\n');
      if (end >= 0) resolveReady(JSON.parse(line.slice(0, end)));
    });
    child.on('exit', (code) => reject(new Error(`test service ended (${code}):\n${output}`)));
  });
  return {
    ready,
    stop() {
      child.stdin.end();
      return new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    },
  };
}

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
