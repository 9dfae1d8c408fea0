#!/usr/bin/env node
// scripts/run again with nothing changed, to a usable sign-in form: from the spawn of scripts/run
// (its dependency check, the front-end and program builds that find nothing to do, then the start
// with its local world) to the sign-in form's first field on screen. The first run may have
// something to build and only settles the tree; the runs after it are the figure. Prints figures
// beside the target; asserts nothing.
//
//   tests/rig/with-rig node bench/app/rerun.mjs [runs after the first]   (default 3; needs
//   tests/e2e's npm install)
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../../tests/e2e/lib/program.mjs';

const runs = Number(process.argv[2] ?? 3);
const run = resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts/run');
const kTargetMs = 8000;

async function oneRun() {
  const spawnedAt = Date.now();
  // Without a service address scripts/run starts the local world around the program, as a user's
  // first command does; a Ctrl+C to the group ends all of it.
  const started = await startProgram({ command: [run], env: { MORVO_SERVER_URL: '' }, detached: true });
  try {
    const page = await started.page('main');
    await page.locator('input[name=identifier]').waitFor({ timeout: 60000 });
    return Date.now() - spawnedAt;
  } finally {
    await started.detach();
    process.kill(-started.child.pid, 'SIGINT');
    await started.exited;
  }
}

console.log(`settling run: ${await oneRun()} ms`);
const times = [];
for (let i = 0; i < runs; i++) {
  times.push(await oneRun());
  console.log(`run ${i + 1}: ${times.at(-1)} ms to the sign-in form`);
}
const sorted = [...times].sort((a, b) => a - b);
console.log(`scripts/run again, nothing changed: median ${sorted[Math.floor(sorted.length / 2)]} ms, ` +
  `worst ${sorted.at(-1)} ms (target: at most ${kTargetMs} ms)`);
