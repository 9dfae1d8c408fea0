// The update flow in the real program where the shell's updater allows one transfer at a time:
// an installation started while a background download runs, or by a check while the window is
// hidden, must not run beside another transfer (the shell would refuse it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { closeMainWindow } from '../lib/desktop.mjs';
import { reloadWithStores, visibleWindows, waitFor, sleep } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';
import { kChunkGapMs, kNewVersion, openAbout, startUpdateWorld } from '../lib/update_world.mjs';

test('a version found by an automatic check while the window is hidden installs on its own and restarts', async () => {
  const world = await startUpdateWorld();
  const { material, updates, program } = world;
  try {
    const page = await program.page('main');
    const warnings = [];
    page.on('console', (message) => warnings.push(message.text()));
    // The page's first check runs 8 s after this load. Its answer comes after the 20 s in which
    // a found update installs at once, as a check hours later would: the update installs only
    // because the window is hidden.
    await reloadWithStores(page, {
      'morvo-language': { language: 'en' },
      'morvo-prefs': { autoUpdate: true, closeNoticeSeen: true },
    });
    updates.offer = { version: kNewVersion, body: material.good, signature: material.signature, gapMs: 50 };
    updates.manifestDelaysMs = [21000];
    await waitFor('a visible main window', () => visibleWindows().length === 1);
    // The page learns about the tray right after it loads.
    await sleep(1000);
    closeMainWindow();
    await waitFor('the window hidden', () => visibleWindows().length === 0);
    await world.restartedIntoNewVersion(warnings);
    assert.equal(updates.packageRequests, 1, 'one transfer: the installation fetched the package itself');
  } finally {
    await world.close();
  }
});

test('"Update to" pressed during the background download installs the package that download keeps', async () => {
  const world = await startUpdateWorld();
  const { material, updates, program } = world;
  const service = startService({ users: [{ username: 'ada', password: 'analytical engine', display_name: 'Ada' }] });
  const { url } = await service.ready;
  try {
    const page = await program.page('main');
    const warnings = [];
    page.on('console', (message) => warnings.push(message.text()));
    await signIn(page, url, 'ada', 'analytical engine');
    const dialog = await openAbout(page);
    await dialog.getByText('You are on the latest version.').waitFor({ timeout: 60000 });
    updates.offer = { version: kNewVersion, body: material.good, signature: material.signature, gapMs: kChunkGapMs };
    await dialog.getByRole('button', { name: 'Check for updates' }).click();
    await waitFor('the background download under way', () => updates.sent > 0);
    await dialog.getByRole('button', { name: `Update to ${kNewVersion}` }).click();
    assert.ok(updates.sent < material.good.length, 'pressed while the download still ran');
    await world.restartedIntoNewVersion(warnings);
    assert.equal(updates.packageRequests, 1, 'the kept package was installed, not fetched again');
    assert.ok(!warnings.some((w) => w.startsWith('update ')), warnings.join(' | '));
  } finally {
    await world.close();
    await service.stop();
  }
});
