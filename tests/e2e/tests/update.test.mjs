// The program updates itself from an update server of the test's own (lib/update_world.mjs): a
// signed package installs and the program restarts into it; a tampered one is refused.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { waitFor, sleep } from '../lib/program.mjs';
import { kChunkGapMs, kNewVersion, startSignedInUpdateWorld } from '../lib/update_world.mjs';

test('an update signed with the trusted key installs and restarts into it; a tampered one is refused', async () => {
  const world = await startSignedInUpdateWorld();
  const { material, exe, original, updates, program, page, warnings, dialog } = world;
  try {
    // A tampered package: the background download is refused, and so is the installation, with
    // the failure on the dock's card and the program's file untouched.
    updates.offer = { version: kNewVersion, body: material.tampered, signature: material.signature, gapMs: 0 };
    await dialog.getByRole('button', { name: 'Check for updates' }).click();
    await waitFor('the refused background download', () => warnings.includes('update download failed'), 60000);
    await dialog.getByRole('button', { name: `Update to ${kNewVersion}` }).click();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const card = page.locator('.update-card');
    await card.locator('.error').getByText('The update could not be installed: The signature verification failed')
      .waitFor({ timeout: 60000 });
    assert.equal(await card.locator('.title').textContent(), `A new version is ready: ${kNewVersion}`);
    assert.equal(updates.packageRequests, 2);
    assert.ok(readFileSync(exe).equals(original), 'the program file is unchanged');
    assert.ok(!existsSync(`${exe}.update`), 'nothing is left next to the program');
    assert.ok(!existsSync(material.marker));

    // The signed package: "Restart" downloads it with progress, installs it and restarts into it.
    // The card never shows more than the server has sent.
    updates.offer = { version: kNewVersion, body: material.good, signature: material.signature, gapMs: kChunkGapMs };
    await card.getByRole('button', { name: 'Restart' }).click();
    const shown = [];
    for (;;) {
      const text = await card.locator('.title').textContent({ timeout: 2000 }).catch(() => null);
      if (text === null) break; // the page went away with the program
      const sentPercent = (updates.sent / material.good.length) * 100;
      const match = /^Installing 9\.9\.0(\d+)%$/.exec(text);
      if (match) {
        const percent = Number(match[1]);
        assert.ok(percent <= Math.ceil(sentPercent) + 1, `the card shows ${percent} % with ${sentPercent} % sent`);
        shown.push(percent);
      }
      if (program.child.exitCode !== null) break;
      await sleep(50);
    }
    await world.restartedIntoNewVersion(warnings);
    assert.ok(shown.some((p) => p > 0 && p < 100), `progress seen: ${shown.join(' ')}`);
    assert.deepEqual(shown, [...shown].sort((a, b) => a - b), 'progress only grows');
  } finally {
    await world.close();
  }
});
