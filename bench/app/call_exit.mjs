#!/usr/bin/env node
// Leaving a call and quitting during one, in the real program on the media server stand-in with
// LiveKit's Node SDK in the room and the microphone on. Prints figures; asserts nothing.
//
//   tests/rig/with-rig node bench/app/call_exit.mjs [runs]   (needs tests/e2e's and tests/sfu's npm install)
//
// - hang-up: voice_disconnect from the page to its reply, the room closed and the call's threads
//   joined (the interface shows the call left without waiting for it: voice_join.mjs times that);
// - exit during a call: background_quit to the end of the process (<= 300 ms).
import { startProgram, sleep, connectCall } from '../../tests/e2e/lib/program.mjs';
import { startServer, NodeClient, disposeSdk } from '../../tests/e2e/lib/official_client.mjs';

const runs = Number(process.argv[2] ?? 5);
const hangUps = [];
const exits = [];

// Joins `room` with the microphone on and lets the call settle.
async function inCall(page, server, room) {
  const joined = await connectCall(page, server.url, await server.token({ identity: 'bench-self', room }));
  if (!joined.ok) throw new Error(`voice_connect: ${JSON.stringify(joined)}`);
  await page.evaluate(() => window.__MORVO__.invoke('voice_set_mic', { enabled: true }));
  await sleep(2000);
}

const server = await startServer();
try {
  for (let run = 1; run <= runs; run++) {
    const room = `bench-exit-${run}`;
    const other = new NodeClient('other');
    await other.connect(server.url, await server.token({ identity: 'other', room }));
    const program = await startProgram();
    try {
      const page = await program.page('main');
      await inCall(page, server, room);
      hangUps.push(await page.evaluate(async () => {
        const start = performance.now();
        await window.__MORVO__.invoke('voice_disconnect', {});
        return performance.now() - start;
      }));
      await inCall(page, server, room);
      const start = performance.now();
      page.evaluate(() => window.__MORVO__.invoke('background_quit', {})).catch(() => {});
      await program.exited;
      exits.push(performance.now() - start);
      console.log(`run ${run}: hang-up ${hangUps.at(-1).toFixed(0)} ms, exit during a call ${exits.at(-1).toFixed(0)} ms`);
    } finally {
      await program.stop();
      await other.close();
    }
  }
} finally {
  await server.stop();
  await disposeSdk();
}

const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, worst ${sorted.at(-1).toFixed(0)} ms`;
};
console.log(`\nhang-up (voice_disconnect answered): ${summary(hangUps)}`);
console.log(`exit during a call (background_quit to the end of the process): ${summary(exits)} (target <= 300 ms)`);
