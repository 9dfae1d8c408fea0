// The copy buttons of the real program write the system clipboard, read back here with xclip on
// the rig's display: the invite link from the server header and from the server settings, and
// the two-factor recovery codes (shown only once). Each shows its mark only after the write.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { createHmac } from 'node:crypto';
import { clipboard, fillClipboard } from '../lib/desktop.mjs';
import { startProgram, waitFor } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';

const kPassword = 'analytical engine';

// The six-digit code an authenticator app shows for a base32 secret now.
function totp(secret) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const ch of secret.toUpperCase()) bits += alphabet.indexOf(ch).toString(2).padStart(5, '0');
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(Date.now() / 30000)));
  const mac = createHmac('sha1', key).update(counter).digest();
  const at = mac[mac.length - 1] & 0xf;
  return String((mac.readUInt32BE(at) & 0x7fffffff) % 1e6).padStart(6, '0');
}

test('the invite link and the recovery codes reach the system clipboard', async () => {
  const service = startService({
    users: [{ username: 'ada', password: kPassword, display_name: 'Ada' }],
    servers: [{ name: 'Kahve', owner: 'ada', members: [], channels: [{ type: 'text', name: 'genel' }] }],
  });
  const { url } = await service.ready;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await signIn(page, url, 'ada', kPassword);
    await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });
    const sidebar = page.getByRole('complementary', { name: 'Kahve', exact: true });

    // The server header's link button: the check mark follows the write.
    fillClipboard('before');
    await sidebar.getByRole('button', { name: 'Copy invite link' }).click();
    await sidebar.locator('[data-copied]').waitFor({ timeout: 5000 });
    const fromHeader = clipboard();
    assert.equal(await page.getByRole('alert').count(), 0);

    // The server settings' "Copy" writes the link its box shows, the header's one too.
    fillClipboard('before');
    await sidebar.getByRole('button', { name: 'Server settings' }).click();
    const settings = page.getByRole('dialog', { name: 'Kahve' });
    const link = (await settings.getByTestId('invite-link').textContent()).trim();
    assert.match(link, /^http.*\/davet\/\w+$/);
    assert.equal(fromHeader, link);
    await settings.getByRole('button', { name: 'Copy', exact: true }).click();
    await settings.getByRole('button', { name: '✓ Copy' }).waitFor({ timeout: 5000 });
    assert.equal(clipboard(), link);
    await page.keyboard.press('Escape');
    await settings.waitFor({ state: 'detached' });

    // The recovery codes, shown once when two-step verification is turned on.
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('button', { name: 'Set up', exact: true }).click();
    const secret = (await dialog.getByTestId('totp-secret').textContent()).trim();
    await dialog.locator('input[name=totp]').fill(totp(secret));
    await dialog.getByRole('button', { name: 'Turn on' }).click();
    const codes = dialog.getByTestId('recovery-codes').locator('li');
    await waitFor('the recovery codes', async () => (await codes.count()) === 8);
    fillClipboard('before');
    await dialog.getByRole('button', { name: 'Copy', exact: true }).click();
    await dialog.getByRole('button', { name: '✓ Copy' }).waitFor({ timeout: 5000 });
    assert.equal(clipboard(), (await codes.allTextContents()).join('\n'));
    assert.equal(await dialog.getByRole('alert').count(), 0);
  } finally {
    await program.stop();
    await service.stop();
  }
});
