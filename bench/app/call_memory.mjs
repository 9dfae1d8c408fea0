#!/usr/bin/env node
// Memory that each call leaves behind in one running program: calls one after the other against
// the media-server stand-in (voice_connect, microphone on, a few seconds of call, voice_disconnect),
// then the growth per call after the first calls have warmed up the allocator and the libraries.
// Prints figures; asserts nothing.
//
// The figure is anonymous resident memory (RssAnon: the heap, thread stacks and buffers, which
// is what a call allocates), the lowest of a few readings after each call. Resident memory as a
// whole adds the libraries' file pages, which the kernel may drop under memory pressure, and PSS
// changes whenever another program maps the same libraries: both are printed, neither is the
// figure. The per-call figure is the least-squares trend of the readings after the first third of
// the calls (which warms up the allocator's per-thread arenas and the libraries' caches: 10 to 20
// calls), printed with its 95 % interval: single readings swing by megabytes
// (the web engine's and the software renderer's heaps grow and shrink on their own: with the
// real front end the readings jump between two levels some 15 MB apart), so the figure is the
// trend of the floor: the lowest reading of each run of 5 calls, which what the calls leave
// behind raises and those passing jumps do not. The trend of every reading is printed beside it.
//
//   tests/rig/with-rig node bench/app/call_memory.mjs [calls] [warm-up calls] [suppression]
//   (defaults: 120 calls, the first third of them warm-up, standard suppression; about 4 s a
//   call. 30 measured calls left an interval of ±130 kB, too wide to tell 100 kB from 200; 80
//   narrow it to about ±30 kB. Needs tests/e2e's and tests/sfu's npm install; suppression:
//   standard, rnnoise, off, enhanced; MORVO_EXE names another build of the program)
import { readFileSync } from 'node:fs';
import { startProgram, sleep, waitFor, invoke } from '../../tests/e2e/lib/program.mjs';
import { startServer } from '../../tests/e2e/lib/official_client.mjs';
import { openCallEvents, joinWithMicrophone } from './bench_lib.mjs';

const calls = Number(process.argv[2] ?? 120);
const warmUp = Number(process.argv[3] ?? Math.floor(calls / 3));
const suppression = process.argv[4] ?? 'standard';
const kRoom = 'bench-call-memory';
const kSelf = 'morvo-bench';
const kCallMs = 2000;
const kReadings = 5; // after each call, 200 ms apart
const kFloorCalls = 5; // calls per floor reading

// Kilobytes of the process's resident set (all, anonymous) and proportional set.
function memoryKb(pid) {
  const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? NaN);
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return {
    rss: field(status, 'VmRSS'),
    anon: field(status, 'RssAnon'),
    pss: field(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'), 'Pss'),
    threads: field(status, 'Threads'),
  };
}

// The least-squares slope of values taken once per call (the growth per call, less swayed by
// the ups and downs of single readings than the difference of the first and the last) and the
// half-width of its 95 % interval (two standard errors).
function trend(values, xs = values.map((_, i) => i)) {
  const n = values.length;
  const meanX = xs.reduce((a, b) => a + b, 0) / n;
  const meanY = values.reduce((a, b) => a + b, 0) / n;
  let num = 0;
  let den = 0;
  values.forEach((y, i) => {
    num += (xs[i] - meanX) * (y - meanY);
    den += (xs[i] - meanX) ** 2;
  });
  const slope = num / den;
  let residuals = 0;
  values.forEach((y, i) => {
    residuals += (y - meanY - slope * (xs[i] - meanX)) ** 2;
  });
  return { slope, within: n > 2 ? 2 * Math.sqrt(residuals / (n - 2) / den) : NaN };
}

// The lowest value of each run of kFloorCalls calls, placed at the run's middle call.
function floorTrend(values) {
  const lows = [];
  const xs = [];
  for (let at = 0; at + kFloorCalls <= values.length; at += kFloorCalls) {
    lows.push(Math.min(...values.slice(at, at + kFloorCalls)));
    xs.push(at + (kFloorCalls - 1) / 2);
  }
  return trend(lows, xs);
}

const server = await startServer();
const program = await startProgram();
try {
  const page = await program.page('main');
  await openCallEvents(page);
  const pid = program.child.pid;
  const samples = [];
  for (let call = 0; call < calls; call++) {
    const token = await server.token({ identity: kSelf, room: kRoom });
    await joinWithMicrophone(page, { url: server.url, token, suppression }, `call ${call}`);
    await waitFor(`call ${call}: the microphone published`, () => server.snapshot()
      .find((r) => r.name === kRoom)?.participants.find((p) => p.identity === kSelf)?.tracks.length > 0, 20000);
    await sleep(kCallMs);
    const left = await invoke(page, 'voice_disconnect', {});
    if (!left.ok) throw new Error(`call ${call}: voice_disconnect failed: ${JSON.stringify(left.error)}`);
    await waitFor(`call ${call}: gone from the room`, () => !server.snapshot()
      .find((r) => r.name === kRoom)?.participants.some((p) => p.identity === kSelf), 20000);
    await sleep(500); // threads and tasks of the call wind down
    // The lowest of a few readings: what the call left behind is in every one of them, while the
    // page's and the web engine's passing work shows only in some.
    const readings = [];
    for (let i = 0; i < kReadings; i++) {
      if (i > 0) await sleep(200);
      readings.push(memoryKb(pid));
    }
    samples.push(readings.reduce((low, m) => (m.anon < low.anon ? m : low)));
    const m = samples.at(-1);
    console.log(`call ${String(call + 1).padStart(2)}: anonymous ${m.anon} kB, RSS ${m.rss} kB, ` +
      `PSS ${m.pss} kB, threads ${m.threads}`);
  }
  const base = samples[warmUp - 1];
  const last = samples.at(-1);
  const measured = calls - warmUp;
  console.log(`suppression ${suppression}, ${measured} calls after ${warmUp} warm-up calls:`);
  const after = samples.slice(warmUp - 1);
  const perCall = (key) => {
    const t = trend(after.map((m) => m[key]));
    return `${t.slope.toFixed(1)} ± ${t.within.toFixed(1)} kB by the trend of every reading, ` +
      `${((last[key] - base[key]) / measured).toFixed(1)} kB first to last`;
  };
  const floor = floorTrend(samples.slice(warmUp).map((m) => m.anon));
  console.log(`  anonymous memory: ${samples[0].anon} kB after the first call, ${base.anon} kB after ` +
    `warm-up, ${last.anon} kB at the end`);
  console.log(`  anonymous memory per call: ${floor.slope.toFixed(1)} ± ${floor.within.toFixed(1)} kB by the ` +
    `trend of the floor (target: under 100 kB); ${perCall('anon')}`);
  console.log(`  RSS per call: ${perCall('rss')}; PSS per call: ${perCall('pss')}`);
  console.log(`  threads: ${base.threads} after warm-up, ${last.threads} at the end`);
} finally {
  await program.stop();
  await server.stop();
}
