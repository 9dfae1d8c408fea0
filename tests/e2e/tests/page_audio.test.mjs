// The page's own audio in the real program: it reaches the speakers, and playing it starts no
// process of the program's. Starting one forks the program, and a fork holds every thread of a
// running call (microphone, sender, playback) still while it copies the program's memory.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { startProgram, waitFor } from '../lib/program.mjs';
import { recordSpeakers, toneLevels } from '../lib/sound.mjs';

// Command lines of the processes whose parent is `pid`.
function childrenOf(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // The parent is the second field after the command name, which is in parentheses.
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) !== pid) continue;
      found.push(readFileSync(`/proc/${entry}/cmdline`, 'utf8').replaceAll('\0', ' '));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

test('a tone of the page reaches the speakers and starts no process of the program', async () => {
  const program = await startProgram();
  const speakers = recordSpeakers();
  try {
    const page = await program.page('main');
    const before = childrenOf(program.child.pid);
    await page.evaluate(() => {
      const ctx = new AudioContext();
      const tone = ctx.createOscillator();
      tone.frequency.value = 1000;
      tone.connect(ctx.destination);
      tone.start();
      return ctx.resume();
    });
    await waitFor('the page\'s tone on the speakers', () => toneLevels(speakers.peek(), 1000).at(-1) > -30, 15000);
    assert.deepEqual(childrenOf(program.child.pid), before);
  } finally {
    await speakers.stop();
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
