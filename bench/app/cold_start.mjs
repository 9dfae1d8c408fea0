#!/usr/bin/env node
// Cold start to the page's first paint, and the resident memory of all of the program's
// processes (the program and its web engine helpers) once the main window is idle.
//
//   tests/rig/with-rig node bench/app/cold_start.mjs [runs]      (needs tests/e2e's npm install)
//
// Each run starts the real program with a fresh profile. First paint is the page's own
// "first-paint" entry, placed on the wall clock through performance.timeOrigin and measured
// from the moment the process was spawned.
import { readFileSync } from 'node:fs';
import { startProgram, sleep } from '../../tests/e2e/lib/program.mjs';
import { processTree } from './bench_lib.mjs';

const runs = Number(process.argv[2] ?? 5);

function memoryKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
    return { rss: field('Rss'), pss: field('Pss') };
  } catch {
    return { rss: 0, pss: 0 };
  }
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted[sorted.length - 1] };
}

const firstPaints = [];
const rssTotals = [];
const pssTotals = [];
let processCount = 0;
for (let i = 0; i < runs; i++) {
  const spawnedAt = Date.now();
  const program = await startProgram();
  try {
    const page = await program.page('main');
    const paintAt = await page.evaluate(() => new Promise((resolve) => {
      const find = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-paint');
      const done = (entry) => resolve(performance.timeOrigin + entry.startTime);
      const entry = find();
      if (entry) { done(entry); return; }
      new PerformanceObserver((list, observer) => {
        const e = list.getEntries().find((x) => x.name === 'first-paint');
        if (e) { observer.disconnect(); done(e); }
      }).observe({ type: 'paint', buffered: true });
    }));
    firstPaints.push(paintAt - spawnedAt);
    await sleep(5000);
    const pids = processTree(program.child.pid);
    processCount = pids.length;
    const mem = pids.map(memoryKiB);
    rssTotals.push(mem.reduce((s, m) => s + m.rss, 0) / 1024);
    pssTotals.push(mem.reduce((s, m) => s + m.pss, 0) / 1024);
  } finally {
    await program.stop();
  }
}

const fp = summary(firstPaints);
const rss = summary(rssTotals);
const pss = summary(pssTotals);
console.log(`runs: ${runs}`);
console.log(`cold start to first paint: median ${fp.median.toFixed(0)} ms (min ${fp.min.toFixed(0)}, max ${fp.max.toFixed(0)})`);
console.log(`processes of the program: ${processCount}`);
console.log(`resident memory, all processes (RSS sum): median ${rss.median.toFixed(1)} MiB (min ${rss.min.toFixed(1)}, max ${rss.max.toFixed(1)})`);
console.log(`proportional set size, all processes (PSS sum): median ${pss.median.toFixed(1)} MiB (min ${pss.min.toFixed(1)}, max ${pss.max.toFixed(1)})`);
