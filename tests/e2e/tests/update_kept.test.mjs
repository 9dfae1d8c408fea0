// The shell's updater allows one transfer at a time: "Update to" pressed while the background
// download runs waits for it and installs the package it kept, instead of starting a second
// transfer (which the shell would refuse).
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { waitFor } from '../lib/program.mjs';
import { kChunkGapMs, kNewVersion, startSignedInUpdateWorld } from '../lib/update_world.mjs';

test('"Update to" pressed during the background download installs the package that download keeps', async () => {
  const world = await startSignedInUpdateWorld();
  const { material, updates, warnings, dialog } = world;
  try {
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
  }
});
