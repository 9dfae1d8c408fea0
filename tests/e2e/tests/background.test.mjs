// Background running in the real program on the rig's desktop (openbox, trayer): the window's
// close hides it into the tray after the one-time notice, the tray brings it back, the tray's
// Quit ends the program; with close-to-tray off the close really ends it.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, waitFor, sleep, visibleWindows, reloadWithStores } from '../lib/program.mjs';
import { clickTray, closeMainWindow, openTrayMenu } from '../lib/desktop.mjs';

async function englishPage(program, prefs = {}) {
  const page = await program.page('main');
  await reloadWithStores(page, { 'morvo-language': { language: 'en' }, 'morvo-prefs': prefs });
  await waitFor('a visible main window', () => visibleWindows().length === 1);
  // The page learns about the tray right after it loads.
  await sleep(1000);
  return page;
}

test('a close hides into the tray after the notice; the tray shows the window again and quits', async () => {
  const program = await startProgram();
  try {
    const page = await englishPage(program);
    const notice = page.getByRole('dialog', { name: 'Morvo keeps running in the background' });

    // A press beside the notice dismisses it: the window stays and nothing is stored.
    closeMainWindow();
    await notice.waitFor({ timeout: 15000 });
    await page.mouse.click(5, 5);
    await notice.waitFor({ state: 'hidden' });
    assert.equal(visibleWindows().length, 1);
    closeMainWindow();
    await notice.waitFor();
    await notice.getByRole('button', { name: 'OK, keep it in the background' }).click();
    await waitFor('the window hidden', () => visibleWindows().length === 0);
    assert.equal(program.child.exitCode, null);

    await clickTray(1);
    await waitFor('the window shown by the tray', () => visibleWindows().length === 1);
    // Answered once, the close hides at once.
    closeMainWindow();
    await waitFor('the window hidden again', () => visibleWindows().length === 0);
    assert.equal(await notice.count(), 0);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-prefs')).state.closeNoticeSeen);
    assert.equal(stored, true);

    // The tray's last entry quits.
    await openTrayMenu();
    execFileSync('xdotool', ['key', 'Up', 'Return']);
    assert.deepEqual(await program.exited, { code: 0, signal: null }, program.output);
  } finally {
    await program.stop();
  }
});

test('with close-to-tray off the close ends the program', async () => {
  const program = await startProgram();
  try {
    await englishPage(program, { closeToTray: false });
    closeMainWindow();
    assert.deepEqual(await program.exited, { code: 0, signal: null }, program.output);
  } finally {
    await program.stop();
  }
});
