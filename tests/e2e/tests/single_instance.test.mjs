// A second copy hands over to the first and ends with status 0; the first one's main window
// comes to the front.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { startProgram, freshDirs, runCopy, visibleWindows, activeWindowName, hideStartedWindow, invoke, waitFor } from '../lib/program.mjs';

test('a second copy ends with status 0 and the first shows and focuses its window', async () => {
  const dirs = freshDirs();
  const program = await startProgram({ dirs, args: ['--autostart'] });
  try {
    const page = await program.page('main');
    await hideStartedWindow(page);

    const started = Date.now();
    const second = await runCopy(dirs, ['--from-second-copy']);
    assert.deepEqual([second.code, second.signal], [0, null], second.output);
    assert.ok(Date.now() - started < 5000, 'the second copy ended quickly');

    await waitFor('the first window shown', () => visibleWindows().length === 1);
    await waitFor('the first window focused', () => activeWindowName() === 'Morvo');
    assert.deepEqual(await invoke(page, 'shell:window_is_visible'), { ok: true, value: true });
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
