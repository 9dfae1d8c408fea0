// The settings dialog in the real program, signed in against the service double: its sections,
// start at login written to the desktop's autostart folder, the theme and language switched in
// place, Escape from inside a field, and a sign-out that does not wait for the service.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, waitFor } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';

test('settings: sections, start at login, theme and language in place, Escape, sign-out without the service', async () => {
  const service = startService({
    users: [{ username: 'ada', password: 'analytical engine', display_name: 'Ada Lovelace' }],
    servers: [{ name: 'Kahve', owner: 'ada', members: [] }],
  });
  const { url } = await service.ready;
  const program = await startProgram();
  let serviceStopped = false;
  try {
    const page = await program.page('main');
    await signIn(page, url, 'ada', 'analytical engine');
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.waitFor();
    const nav = dialog.getByRole('navigation', { name: 'Settings sections' });
    assert.deepEqual(await nav.locator('button.section').allTextContents(), [
      'My account', 'Voice', 'App', 'Appearance', 'Notifications', 'Privacy and data', 'About', 'Sign out',
    ]);

    // App: the tray exists, so the window block is there; start at login reaches the desktop.
    await nav.getByRole('button', { name: 'App', exact: true }).click();
    await dialog.getByRole('switch', { name: 'Keep running in the background when closed' }).waitFor();
    // In Linux words: no Mac key in how to quit.
    await dialog.getByText('Closing the window hides it and the call goes on. To quit, right-click the icon and choose Quit Morvo.',
      { exact: true }).waitFor();
    const atLogin = dialog.getByRole('switch', { name: 'Start Morvo when the computer starts' });
    assert.equal(await atLogin.getAttribute('aria-checked'), 'false');
    assert.equal(await dialog.getByRole('switch', { name: 'Start hidden' }).count(), 0);
    await atLogin.click();
    const folder = join(program.dirs.home, '.config/autostart');
    const entries = () => (existsSync(folder) ? readdirSync(folder) : []);
    await waitFor('the autostart entry', () => entries().length === 1);
    await dialog.getByRole('switch', { name: 'Start hidden' }).waitFor();
    await atLogin.click();
    await waitFor('the autostart entry removed', () => entries().length === 0);
    assert.equal(await dialog.getByRole('switch', { name: 'Start hidden' }).count(), 0);

    // Appearance: the other theme colours the open dialog; Turkish rebuilds it at the same section.
    await nav.getByRole('button', { name: 'Appearance', exact: true }).click();
    const themes = dialog.getByRole('radiogroup', { name: 'Theme' }).getByRole('radio');
    await themes.nth(1).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'petrol');
    await dialog.getByRole('button', { name: 'Türkçe' }).click();
    const turkish = page.getByRole('dialog', { name: 'Ayarlar' });
    await turkish.getByRole('heading', { name: 'Görünüm' }).waitFor();
    await turkish.getByRole('button', { name: 'English' }).click();

    // About: the version and the release notes with the running one marked.
    await nav.getByRole('button', { name: 'About', exact: true }).click();
    assert.equal(await dialog.locator('dd.tabular').textContent(), '2.5.1');
    await dialog.locator('.release-card.current').getByText('your version', { exact: false }).waitFor();
    await dialog.locator('.release-card.current').getByText('The mini window now sizes itself to the number of people.',
      { exact: true }).waitFor();

    // Escape closes the dialog even from a field inside it.
    await nav.getByRole('button', { name: 'Privacy and data', exact: true }).click();
    await dialog.locator('input[name=deletePassword]').focus();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'hidden' });

    // Sign-out with the service gone: the sign-in screen comes at once.
    await service.stop();
    serviceStopped = true;
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await dialog.getByRole('button', { name: 'Sign out', exact: true }).click();
    await page.locator('input[name=identifier]').waitFor({ timeout: 5000 });
  } finally {
    if (!serviceStopped) await service.stop();
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
