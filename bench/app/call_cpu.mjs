#!/usr/bin/env node
// CPU of a two-person call in the real program: the program joins the media-server stand-in with
// its microphone on (a tone played into the rig's virtual microphone), LiveKit's Node SDK joins
// as the other person and talks (a tone of its own), and every thread of the program and of its
// web engine helpers is read from /proc over the measuring window. Prints % of one core per
// process and per thread (threads with their wake-ups per second), then the stages of the
// microphone thread (which captures, cancels echo, suppresses noise, applies gain and measures
// the level in one) from a perf profile of it, then how fast the program is back at idle after
// leaving. Asserts nothing.
//
// Idle is measured with the focus off every text field: a focused field's blinking caret
// repaints in software GL on the rig; its cost is measured and printed on its own.
//
//   tests/rig/with-rig node bench/app/call_cpu.mjs [seconds] [suppression ...]
//   (MORVO_BENCH_PERF=1 also prints the program's hottest functions per thread during the call)
//   (default 20 s, suppression modes "enhanced" (the shell's default) and "standard"; needs
//   tests/e2e's and tests/sfu's npm install; MORVO_EXE names another build of the program)
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, sleep, waitFor, invoke, visibleWindows } from '../../tests/e2e/lib/program.mjs';
import { startServer, NodeClient, disposeSdk } from '../../tests/e2e/lib/official_client.mjs';
import { toneWav } from '../../tests/e2e/lib/sound.mjs';
import { processTree, openCallEvents, joinWithMicrophone } from './bench_lib.mjs';

const seconds = Number(process.argv[2] ?? 20);
const modes = process.argv.length > 3 ? process.argv.slice(3) : ['enhanced', 'standard'];
const kRoom = 'bench-call-cpu';
const kSelf = 'morvo-bench';
const kIdleSeconds = 10;
const kAfterSeconds = 5;
const kProfileSeconds = 5;
const targets = { enhanced: 12, rnnoise: 12, standard: 8 };

// The program and its web engine helpers, each with a label ("morvo", "renderer", "zygote").
function processes(root) {
  return processTree(root).map((pid) => {
    let label = 'morvo';
    try {
      // Chromium rewrites its helpers' command lines into one string: read the switches from it.
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
      if (pid !== root) {
        label = /--type=(\S+)/.exec(cmd)?.[1] ?? cmd.split(' ')[0].split('/').at(-1);
        const sub = /--utility-sub-type=(\S+)/.exec(cmd)?.[1];
        if (sub) label += ` (${sub})`;
      }
    } catch { /* ended meanwhile */ }
    return { pid, label };
  });
}

// CPU time so far of every thread of the tree, in nanoseconds, and the times it was put on a
// core (schedstat: the clock ticks of /proc/<pid>/stat are 10 ms, too coarse for a thread's
// second): key "pid/tid" -> { label, name, ns, runs }.
function threadTimes(root) {
  const out = new Map();
  for (const { pid, label } of processes(root)) {
    let tids = [];
    try { tids = readdirSync(`/proc/${pid}/task`); } catch { continue; }
    for (const tid of tids) {
      try {
        const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
        const [ns, , runs] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').split(' ').map(Number);
        out.set(`${pid}/${tid}`, { pid, tid: Number(tid), label, name, ns, runs });
      } catch { /* ended meanwhile */ }
    }
  }
  return out;
}

// % of one core used between two readings, per thread, and its wake-ups per second (threads
// that ended meanwhile count what they used up to the last reading that saw them).
function usage(before, after, ms) {
  const rows = [];
  for (const [key, a] of after) {
    const used = a.ns - (before.get(key)?.ns ?? 0);
    const wakes = a.runs - (before.get(key)?.runs ?? 0);
    rows.push({ ...a, percent: used / 1e4 / ms, wakes: (wakes * 1000) / ms });
  }
  return rows;
}

async function measure(root, ms) {
  const before = threadTimes(root);
  const started = Date.now();
  await sleep(ms);
  return usage(before, threadTimes(root), Date.now() - started);
}

const total = (rows) => rows.reduce((s, r) => s + r.percent, 0);
const fmt = (v) => v.toFixed(2).padStart(6);

function printTable(title, rows) {
  console.log(`${title}: ${fmt(total(rows))} % of one core`);
  const byProcess = new Map();
  for (const r of rows) byProcess.set(r.label, (byProcess.get(r.label) ?? 0) + r.percent);
  for (const [label, p] of [...byProcess].sort((a, b) => b[1] - a[1])) console.log(`  process ${fmt(p)}  ${label}`);
  // Threads of one name (a pool's numbered threads) are summed, with their count.
  const byThread = new Map();
  for (const r of rows) {
    const key = `${r.label}: ${r.name.replace(/\d+/g, '#')}`;
    const t = byThread.get(key) ?? { percent: 0, count: 0, wakes: 0 };
    t.percent += r.percent;
    t.wakes += r.wakes;
    t.count += 1;
    byThread.set(key, t);
  }
  for (const [key, t] of [...byThread].sort((a, b) => b[1].percent - a[1].percent)) {
    if (t.percent < 0.05) continue;
    const wakes = `${Math.round(t.wakes)}`.padStart(5);
    console.log(`  thread  ${fmt(t.percent)}  ${wakes}/s  ${key}${t.count > 1 ? ` (${t.count} threads)` : ''}`);
  }
}

// What the microphone thread spends its time on, from perf's samples of that one thread, by
// the stage each sampled function belongs to.
const kStages = [
  ['noise suppression (RNNoise)', /w2c_|rnnoise|wasm_rt/i],
  ['echo cancellation (AEC3)', /aec3|EchoCanceller|echo_canceller|Aec/],
  ['other audio processing (libwebrtc)', /webrtc::|rtc::|ooura|Fft|fft|Pffft|pffft/],
  ['sound-server read (libpulse)', /^pa_|pulse|memblock|mainloop/i],
  ['gain, gate and level (ours)', /morvo::native_mic::(GainChain|Automatic|gate|Gate|Level|level)|morvo::audio/],
  ['the rest of ours', /morvo::/],
  ['kernel and C library', /\[k\]|^__|libc|memcpy|memset|futex|syscall|clock_gettime|^_?int_|malloc|free/],
];

function stageOf(symbol) {
  for (const [name, re] of kStages) if (re.test(symbol)) return name;
  return 'other';
}

// perf's samples of `target` (['-t', tid] or ['-p', pid]) over kProfileSeconds, reported with
// `reportArgs`: the report's lines.
async function perfLines(target, frequency, reportArgs) {
  const dir = mkdtempSync(join(tmpdir(), 'morvo-bench-perf-'));
  try {
    const data = join(dir, 'perf.data');
    const perf = spawn('perf', ['record', '-q', '-F', String(frequency), ...target, '-o', data, '--', 'sleep',
      String(kProfileSeconds)], { stdio: 'ignore' });
    await new Promise((r) => perf.on('exit', r));
    return execFileSync('perf', ['report', '-i', data, '--stdio', '--no-children', ...reportArgs],
      { encoding: 'utf8', maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'ignore'] }).split('\n');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function profileThread(tid) {
  try {
    const stages = new Map();
    for (const line of await perfLines(['-t', String(tid)], 2000, ['--sort', 'symbol', '--percent-limit', '0'])) {
      const m = /^\s+([\d.]+)%\s+(\[.\])\s+(.*)$/.exec(line);
      if (!m) continue;
      const stage = m[2] === '[k]' ? 'kernel and C library' : stageOf(m[3]);
      stages.set(stage, (stages.get(stage) ?? 0) + Number(m[1]));
    }
    return stages;
  } catch (error) {
    return new Map([[`no profile (${String(error.message).split('\n')[0]})`, 100]]);
  }
}

// The program's hottest functions per thread name (MORVO_BENCH_PERF=1).
async function hottest(pid) {
  const lines = await perfLines(['-p', String(pid)], 999, ['--sort', 'comm,dso,symbol', '--percent-limit', '0.4']);
  return lines.filter((l) => /^\s+[\d.]+%/.test(l)).slice(0, 60).map((l) => l.replace(/\s{2,}/g, ' ').trimEnd())
    .join('\n');
}

function micThread(root) {
  return [...threadTimes(root).values()].find((t) => t.label === 'morvo' && t.name === 'morvo-mic');
}

const dir = mkdtempSync(join(tmpdir(), 'morvo-bench-cpu-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
const micWav = join(dir, 'mic.wav');
writeFileSync(micWav, toneWav(30, 440, 0.25));

// The tone played into the virtual microphone, again and again until stopped.
function feedMicrophone() {
  const feed = { player: null, stopped: false };
  const play = () => {
    if (feed.stopped) return;
    feed.player = spawn('paplay', ['--device=micfeed', micWav], { stdio: 'ignore' });
    feed.player.on('exit', play);
  };
  play();
  return { stop() { feed.stopped = true; feed.player?.kill('SIGTERM'); } };
}

const server = await startServer();
const program = await startProgram();
const other = new NodeClient('other');
let feeding;
try {
  const page = await program.page('main');
  const root = program.child.pid;
  await openCallEvents(page);
  await sleep(3000); // the start's own work settles

  // The caret's cost: a text field focused, then the same page with no focus at all.
  // The window has the desktop's focus (a caret blinks only in a focused window).
  for (const id of visibleWindows()) {
    try { execFileSync('xdotool', ['windowactivate', '--sync', id], { timeout: 5000 }); } catch { /* gone */ }
  }
  const focusedField = await page.evaluate(() => {
    const fields = [...document.querySelectorAll('input:not([type=hidden]), textarea, [contenteditable="true"]')];
    const field = fields.find((f) => f.getClientRects().length > 0);
    field?.focus();
    return field !== undefined && document.activeElement === field;
  });
  if (!focusedField) console.log('no text field to focus: the caret\'s cost is not measured');
  const caret = focusedField ? total(await measure(root, kIdleSeconds * 1000)) : NaN;
  await page.evaluate(() => document.activeElement?.blur?.());
  await sleep(1000);
  const idleRows = await measure(root, kIdleSeconds * 1000);
  const idle = total(idleRows);
  printTable(`idle, no focus (${kIdleSeconds} s)`, idleRows);
  if (focusedField) {
    console.log(`idle with a text field focused: ${fmt(caret)} % of one core; the blinking caret costs ` +
      `${fmt(caret - idle)} % of one core`);
  }

  await other.connect(server.url, await server.token({ identity: 'other', room: kRoom }));
  await other.publishTone('mic', 330, 0.2);
  feeding = feedMicrophone();

  const results = [];
  for (const suppression of modes) {
    const token = await server.token({ identity: kSelf, room: kRoom });
    await joinWithMicrophone(page, { url: server.url, token, suppression });
    await waitFor('the other side hears the program', () => [...other.frames.entries()]
      .some(([key, n]) => key.startsWith(`${kSelf}:`) && n > 100), 20000);
    await sleep(2000); // the call's start-up work settles
    const rows = await measure(root, seconds * 1000);
    const inCall = total(rows);
    console.log('');
    printTable(`in the call, suppression ${suppression} (${seconds} s)`, rows);
    if (process.env.MORVO_BENCH_PERF === '1') console.log(`  hottest functions:\n${await hottest(root)}`);
    const micTid = micThread(root)?.tid;
    if (micTid) {
      const stages = await profileThread(micTid);
      const micPercent = rows.find((r) => r.tid === micTid)?.percent ?? NaN;
      console.log(`  stages of the microphone thread (${fmt(micPercent)} % of one core; perf, ${kProfileSeconds} s):`);
      for (const [stage, share] of [...stages].sort((a, b) => b[1] - a[1])) {
        console.log(`    ${fmt(share)} % of its time (${fmt(share * micPercent / 100)} % of one core)  ${stage}`);
      }
    }

    const left = await invoke(page, 'voice_disconnect', {});
    if (!left.ok) throw new Error(`voice_disconnect failed: ${JSON.stringify(left.error)}`);
    const after = [];
    for (let s = 0; s < kAfterSeconds; s++) after.push(total(await measure(root, 1000)));
    const back = after.findIndex((p) => p <= idle * 1.5);
    console.log(`  after leaving, each second: ${after.map((p) => p.toFixed(2)).join(', ')} % of one core`);
    results.push({ suppression, inCall, after, back });
    await sleep(2000);
  }

  console.log('');
  console.log(`idle (no focus): ${fmt(idle)} % of one core`);
  for (const r of results) {
    const target = targets[r.suppression];
    console.log(`call, suppression ${r.suppression}: ${fmt(r.inCall)} % of one core` +
      `${target ? ` (target: at most ${target} %)` : ''}, ${fmt(r.inCall / idle)} x idle`);
    console.log(`  after leaving: ${r.back < 0 ? `not back within 1.5 x idle in ${kAfterSeconds} s`
      : `within 1.5 x idle in second ${r.back + 1}`} (target: within 5 s); last second ` +
      `${fmt(r.after.at(-1) / idle)} x idle`);
  }
} finally {
  feeding?.stop();
  await other.close();
  await program.stop();
  await server.stop();
  await disposeSdk();
}
