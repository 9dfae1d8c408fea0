#!/usr/bin/env node
// Memory that each call leaves behind in one running program: calls one after the other against
// the media-server stand-in (voice_connect, microphone on, a few seconds of call, voice_disconnect),
// then the growth of resident memory (and PSS) per call after the first calls have warmed up the
// allocator and the libraries. Prints figures; asserts nothing.
//
//   tests/rig/with-rig node bench/app/call_memory.mjs [calls] [warm-up calls] [suppression]
//   (needs tests/e2e's and tests/sfu's npm install; suppression: standard, rnnoise, off, enhanced)
import { readFileSync } from 'node:fs';
import { startProgram, sleep, waitFor, invoke } from '../../tests/e2e/lib/program.mjs';
import { startServer } from '../../tests/e2e/lib/official_client.mjs';

const calls = Number(process.argv[2] ?? 30);
const warmUp = Number(process.argv[3] ?? 5);
const suppression = process.argv[4] ?? 'standard';
const kRoom = 'bench-call-memory';
const kSelf = 'morvo-bench';
const kCallMs = 2000;

// Kilobytes of the process's resident set and proportional set.
function memoryKb(pid) {
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? NaN);
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return {
    rss: field(status, 'VmRSS'),
    pss: field(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss'),
    threads: field(status, 'Threads'),
  };
}

// The least-squares slope of values taken once per call: the growth per call, less swayed by
// the ups and downs of single readings than the difference of the first and the last.
function slope(values) {
  const n = values.length;
  const meanX = (n - 1) / 2;
  const meanY = values.reduce((a, b) => a + b, 0) / n;
  let num = 0;
  let den = 0;
  values.forEach((y, x) => {
    num += (x - meanX) * (y - meanY);
    den += (x - meanX) ** 2;
  });
  return num / den;
}

const server = await startServer();
const program = await startProgram();
try {
  const page = await program.page('main');
  await page.evaluate(() => {
    window.__benchEvents = window.__MORVO__.channel(() => {});
  });
  const pid = program.child.pid;
  const samples = [];
  for (let call = 0; call < calls; call++) {
    const token = await server.token({ identity: kSelf, room: kRoom });
    const joined = await page.evaluate(async ({ url, token, suppression }) => {
      try {
        await window.__MORVO__.invoke('voice_connect', { url, token, suppression, onEvent: window.__benchEvents.ref });
        return null;
      } catch (error) {
        return String(error);
      }
    }, { url: server.url, token, suppression });
    if (joined !== null) throw new Error(`call ${call}: voice_connect failed: ${joined}`);
    const mic = await invoke(page, 'voice_set_mic', { enabled: true });
    if (!mic.ok) throw new Error(`call ${call}: voice_set_mic failed: ${JSON.stringify(mic.error)}`);
    await waitFor(`call ${call}: the microphone published`, () => server.snapshot()
      .find((r) => r.name === kRoom)?.participants.find((p) => p.identity === kSelf)?.tracks.length > 0, 20000);
    await sleep(kCallMs);
    const left = await invoke(page, 'voice_disconnect', {});
    if (!left.ok) throw new Error(`call ${call}: voice_disconnect failed: ${JSON.stringify(left.error)}`);
    await waitFor(`call ${call}: gone from the room`, () => !server.snapshot()
      .find((r) => r.name === kRoom)?.participants.some((p) => p.identity === kSelf), 20000);
    await sleep(500); // threads and tasks of the call wind down
    samples.push(memoryKb(pid));
    const m = samples.at(-1);
    console.log(`call ${String(call + 1).padStart(2)}: RSS ${m.rss} kB, PSS ${m.pss} kB, threads ${m.threads}`);
  }
  const base = samples[warmUp - 1];
  const last = samples.at(-1);
  const measured = calls - warmUp;
  console.log(`suppression ${suppression}, ${measured} calls after ${warmUp} warm-up calls:`);
  const after = samples.slice(warmUp - 1);
  console.log(`  RSS per call: ${slope(after.map((m) => m.rss)).toFixed(1)} kB by the trend, ` +
    `${((last.rss - base.rss) / measured).toFixed(1)} kB first to last (target: under 100 kB)`);
  console.log(`  PSS per call: ${slope(after.map((m) => m.pss)).toFixed(1)} kB by the trend, ` +
    `${((last.pss - base.pss) / measured).toFixed(1)} kB first to last`);
  console.log(`  threads: ${base.threads} after warm-up, ${last.threads} at the end`);
} finally {
  await program.stop();
  await server.stop();
}
