// The shell's updater allows one transfer at a time: an installation started by a check while the
// window is hidden must not run beside that check's background download (the shell would refuse
// it). The case of an installation asked for during a download is in update_kept.test.mjs; each
// file has a time budget of its own.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { closeMainWindow } from '../lib/desktop.mjs';
import { reloadWithStores, visibleWindows, waitFor, sleep } from '../lib/program.mjs';
import { kNewVersion, startUpdateWorld } from '../lib/update_world.mjs';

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
