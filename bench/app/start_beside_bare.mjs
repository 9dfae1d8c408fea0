#!/usr/bin/env node
// The program's start and idle memory beside a bare web view of the same engine
// (bench/app/bare_webview, built with the program as build/bench/bench_bare_webview): runs
// alternate, one of each in turn, so that the machine's ups and downs fall on both alike, and
// each figure is printed as the ratio of the medians. Asserts nothing.
//
// Start to first paint: from the spawn of the process to the page's own "first-paint" entry
// (performance.timeOrigin + its startTime, on the wall clock). Idle memory: PSS summed over
// every process of the tree (the program or the bare view and their web engine helpers), the
// lowest of a few readings taken once the page has been idle a while.
//
// Where a difference lies: the start is split at the page's time origin (the native side up to
// the navigation, then the page to its first paint), and the PSS by kind of process (the main
// one, and each web engine helper kind named by its --type).
//
//   tests/rig/with-rig node bench/app/start_beside_bare.mjs [runs each]
//   (default 7; needs tests/e2e's npm install; MORVO_EXE and MORVO_BARE_EXE name other builds)
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, sleep, waitFor } from '../../tests/e2e/lib/program.mjs';
import { processTree } from './bench_lib.mjs';

const runs = Number(process.argv[2] ?? 7);
const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const bareExe = process.env.MORVO_BARE_EXE ?? join(root, 'build/bench/bench_bare_webview');
const kIdleMs = 8000;
const kReadings = 5;
const targets = { paint: 1.05, pss: 1.10 };

// The kind of a process of the tree: "main" for the root, else the web engine's --type.
function processKind(pid, rootPid) {
  if (pid === rootPid) return 'main';
  try {
    // The engine rewrites its helpers' command lines into one string, spaces between.
    return /--type=([\w-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8'))?.[1] ?? 'other';
  } catch {
    return 'other';
  }
}

function pssMiB(rootPid) {
  const all = processTree(rootPid);
  let kb = 0;
  const byKind = {};
  for (const pid of all) {
    try {
      const pidKb = Number(/^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
      kb += pidKb;
      const kind = processKind(pid, rootPid);
      byKind[kind] = (byKind[kind] ?? 0) + pidKb / 1024;
    } catch { /* ended meanwhile */ }
  }
  return { mib: kb / 1024, processes: all.length, byKind };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// The first page of the started process that has painted: its time origin, its first paint and
// its first contentful paint (text or an image: the program's first paint is its page's bare
// background, the bare view's is its text), on the wall clock.
async function firstPaint(started) {
  return waitFor('a page', async () => {
    for (const context of started.browser.contexts()) {
      for (const page of context.pages()) {
        const at = await page.evaluate(() => new Promise((done) => {
          const seen = {};
          const take = (entries) => {
            for (const e of entries) seen[e.name] = performance.timeOrigin + e.startTime;
            if (!seen['first-paint'] || !seen['first-contentful-paint']) return false;
            done({ origin: performance.timeOrigin, paint: seen['first-paint'], contentful: seen['first-contentful-paint'] });
            return true;
          };
          if (take(performance.getEntriesByType('paint'))) return;
          new PerformanceObserver((list, observer) => {
            if (take(list.getEntries())) observer.disconnect();
          }).observe({ type: 'paint', buffered: true });
          setTimeout(() => done(null), 20000);
        })).catch(() => null);
        if (at) return at;
      }
    }
    return null;
  }, 60000, 100);
}

async function oneRun(kind) {
  const spawnedAt = Date.now();
  const started = await startProgram(kind === 'bare' ? { command: [bareExe] } : {});
  try {
    const { origin, paint, contentful } = await firstPaint(started);
    const paintMs = paint - spawnedAt;
    const contentfulMs = contentful - spawnedAt;
    await sleep(kIdleMs);
    const readings = [];
    for (let i = 0; i < kReadings; i++) {
      if (i > 0) await sleep(500);
      readings.push(pssMiB(started.child.pid));
    }
    const low = readings.reduce((a, b) => (b.mib < a.mib ? b : a));
    return { paintMs, contentfulMs, nativeMs: origin - spawnedAt, pageMs: paint - origin, pss: low.mib, processes: low.processes, byKind: low.byKind };
  } finally {
    await started.stop();
  }
}

const results = { bare: [], program: [] };
for (let i = 0; i < runs; i++) {
  // Which goes first alternates too: a start right after another's exit finds warmer caches.
  for (const kind of i % 2 === 0 ? ['bare', 'program'] : ['program', 'bare']) {
    const r = await oneRun(kind);
    results[kind].push(r);
    console.log(`run ${i + 1} ${kind.padEnd(7)}: first paint ${r.paintMs.toFixed(0).padStart(5)} ms ` +
      `(${r.nativeMs.toFixed(0)} to the navigation, ${r.pageMs.toFixed(0)} in the page), ` +
      `first contentful paint ${r.contentfulMs.toFixed(0)} ms, ` +
      `PSS ${r.pss.toFixed(1).padStart(6)} MiB over ${r.processes} processes`);
  }
}

const med = (kind, key) => median(results[kind].map((r) => r[key]));
const paint = { bare: med('bare', 'paintMs'), program: med('program', 'paintMs') };
const pss = { bare: med('bare', 'pss'), program: med('program', 'pss') };
console.log(`${runs} runs each, medians:`);
console.log(`  start to first paint: program ${paint.program.toFixed(0)} ms, bare ${paint.bare.toFixed(0)} ms: ` +
  `${(paint.program / paint.bare).toFixed(3)} x (target: at most ${targets.paint} x)`);
console.log(`    to the navigation: program ${med('program', 'nativeMs').toFixed(0)} ms, bare ${med('bare', 'nativeMs').toFixed(0)} ms`);
console.log(`    navigation to first paint: program ${med('program', 'pageMs').toFixed(0)} ms, bare ${med('bare', 'pageMs').toFixed(0)} ms`);
const contentful = { bare: med('bare', 'contentfulMs'), program: med('program', 'contentfulMs') };
console.log(`  start to first contentful paint: program ${contentful.program.toFixed(0)} ms, bare ` +
  `${contentful.bare.toFixed(0)} ms: ${(contentful.program / contentful.bare).toFixed(3)} x`);
console.log(`  idle PSS, every process: program ${pss.program.toFixed(1)} MiB, bare ${pss.bare.toFixed(1)} MiB: ` +
  `${(pss.program / pss.bare).toFixed(3)} x (target: at most ${targets.pss} x)`);
const kinds = [...new Set(Object.values(results).flatMap((rs) => rs.flatMap((r) => Object.keys(r.byKind))))];
for (const kind of kinds) {
  const kindMed = (k) => median(results[k].map((r) => r.byKind[kind] ?? 0));
  console.log(`    ${kind}: program ${kindMed('program').toFixed(1)} MiB, bare ${kindMed('bare').toFixed(1)} MiB`);
}
