#!/usr/bin/env node
// A long conversation in the real program's own engine: how fast it opens, pages back and takes
// keystrokes, and how much JavaScript heap it holds. Prints figures; asserts nothing.
//
//   tests/rig/with-rig node bench/app/conversation.mjs [messages] [rounds]    (needs tests/e2e's npm install)
//
// Figures (targets in brackets):
// - open: from the click on the channel to the first 50 messages painted (<= 100 ms), the first
//   time (with the service's answer) and again once loaded;
// - older page: from the click on "Load older messages" to the page painted with the view kept
//   in place (<= 50 ms), for every page up to the whole conversation, in several rounds; the
//   median by the number of messages held before the load, and its growth per 1,000 held (flat);
// - keystroke: from a key's event to the next frame painted with the letter in the box, with all
//   messages loaded (<= 16 ms);
// - heap: used JavaScript heap after a forced collection, with 50 messages and after each further
//   500, and what each held message costs.
import { startProgram } from '../../tests/e2e/lib/program.mjs';
import { startService } from '../../tests/e2e/lib/service.mjs';
import { signIn } from '../../tests/e2e/lib/sign_in.mjs';

const total = Number(process.argv[2] ?? 2000);
// Each round pages back through the whole conversation from a freshly loaded page.
const rounds = Number(process.argv[3] ?? 3);
const pageSize = 50;
// Loads are told apart by the messages held before them, in steps of this many.
const bucket = 500;

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms, p90 ${at(0.9).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms (${sorted.length} samples)`;
}

function median(values) {
  return [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
}

// Growth of `key` with the messages held, in ms per message held: the median of the slopes
// between every two loads at different held counts, which a few loads stalled by a busy machine
// do not tilt the way they tilt a least-squares line.
function slope(loads, key) {
  const slopes = [];
  for (let i = 0; i < loads.length; i++) {
    for (let j = i + 1; j < loads.length; j++) {
      const dx = loads[j].held - loads[i].held;
      if (dx !== 0) slopes.push((loads[j][key] - loads[i][key]) / dx);
    }
  }
  return slopes.length === 0 ? 0 : median(slopes);
}

// Short, varied texts keep the plan within one command-line argument.
const words = ['kahve', 'oyun', 'akşam', 'yarın', 'tamam', 'harita', 'ses', 'ekran', 'takım', 'maç'];
const contents = Array.from({ length: total }, (_, i) => `${i + 1} ${words[i % 10]} ${words[(i * 7) % 10]} ${words[(i * 3) % 10]}`);
const service = startService({
  users: [
    { username: 'ada', password: 'analytical engine', display_name: 'Ada' },
    { username: 'bob', password: 'difference engine', display_name: 'Bob' },
  ],
  servers: [
    {
      name: 'Kahve',
      owner: 'ada',
      members: ['bob'],
      channels: [
        { type: 'text', name: 'uzun' },
        { type: 'text', name: 'bos' },
      ],
    },
  ],
  messages: [
    { author: 'bob', server: 'Kahve', channel: 'uzun', contents },
  ],
});
const { url } = await service.ready;
const program = await startProgram();
try {
  const page = await program.page('main');
  await signIn(page, url, 'ada', 'analytical engine');
  const rail = page.getByRole('navigation', { name: 'Servers' });
  await rail.getByRole('button', { name: 'Kahve' }).waitFor({ timeout: 30000 });
  await rail.getByRole('button', { name: 'Kahve' }).click();
  const channel = (name) =>
    page.locator('.channel', { has: page.locator('.channel-name', { hasText: new RegExp(`^${name}$`) }) });
  await channel('bos').click();
  await page.getByRole('textbox', { name: 'Message #bos' }).waitFor();
  const cdp = await page.context().newCDPSession(page);
  const heapMiB = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    return usedSize / (1024 * 1024);
  };

  // Clicks a channel and waits inside the page for its messages to be painted.
  const openChannel = (name) =>
    page.evaluate(async (wanted) => {
      const button = [...document.querySelectorAll('.channel')].find(
        (b) => b.querySelector('.channel-name')?.textContent === wanted,
      );
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      const start = performance.now();
      button.click();
      while (document.querySelectorAll('.message').length < 50 || !document.querySelector('.conversation[aria-label="' + wanted + '"]')) {
        await frame();
      }
      await frame();
      return performance.now() - start;
    }, name);

  // Keystrokes: each key's event time to the first frame after the box shows it; the box is
  // emptied afterwards.
  const keystrokes = async () => {
    await page.evaluate(() => {
      const box = document.querySelector('.composer textarea');
      window.__keys = [];
      box.onkeydown = (event) => {
        const stamp = event.timeStamp;
        const length = box.value.length;
        const check = () => {
          if (box.value.length === length) {
            requestAnimationFrame(check);
            return;
          }
          requestAnimationFrame(() => window.__keys.push(performance.now() - stamp));
        };
        requestAnimationFrame(check);
      };
    });
    const box = page.getByRole('textbox', { name: 'Message #uzun' });
    await box.click();
    await box.pressSequentially('a long conversation must stay fast while typing', { delay: 40 });
    await page.waitForTimeout(200);
    const taken = await page.evaluate(() => window.__keys);
    await box.fill('');
    return taken;
  };

  const heapEmpty = await heapMiB();
  const firstOpen = await openChannel('uzun');
  const reopen = [];
  for (let i = 0; i < 10; i++) {
    await channel('bos').click();
    await page.getByRole('textbox', { name: 'Message #bos' }).waitFor();
    reopen.push(await openChannel('uzun'));
  }
  const heaps = [[50, await heapMiB()]];
  const keysAt50 = await keystrokes();

  // Pages back to the start of the conversation once; each load with the number held before it.
  const pageBack = async (onLoaded = async () => {}) => {
    const loads = [];
    for (let held = pageSize; held < total; held += pageSize) {
      const result = await page.evaluate(async () => {
        const list = document.querySelector('.message-list');
        const button = document.querySelector('.load-older');
        if (!button) return null;
        const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
        // Scrolled to the top as a person would, some frames before the click: the messages that
        // come into view get their real heights first.
        list.scrollTop = 0;
        await frame();
        await frame();
        // The text, not its item: the item loses its group header when older messages of the same
        // author come before it.
        const anchor = document.querySelector('.message-text');
        const before = anchor.getBoundingClientRect().top;
        // The first message changes when the page is in. Asking for it finds it near the start;
        // counting every message on each frame made the bench itself walk all of them.
        const first = document.querySelector('.message');
        performance.clearResourceTimings();
        const start = performance.now();
        button.click();
        while (document.querySelector('.message') === first) await frame();
        await frame();
        const ms = performance.now() - start;
        const request = performance.getEntriesByType('resource').find((e) => e.name.includes('/messages?before='));
        return { ms, fetchMs: request ? request.responseEnd - request.startTime : 0, drift: anchor.getBoundingClientRect().top - before };
      });
      if (!result) break;
      loads.push({ held, ...result, paintMs: result.ms - result.fetchMs });
      await onLoaded(held + pageSize);
    }
    return loads;
  };

  const loads = await pageBack(async (now) => {
    if (now % 500 === 0) heaps.push([now, await heapMiB()]);
  });
  const held = await page.locator('.message').count();
  heaps.push([held, await heapMiB()]);

  const keys = await keystrokes();

  // More rounds from a fresh page, so that each held count has several loads behind its median.
  for (let round = 1; round < rounds; round++) {
    await page.reload();
    await rail.getByRole('button', { name: 'Kahve' }).waitFor({ timeout: 30000 });
    await rail.getByRole('button', { name: 'Kahve' }).click();
    await channel('bos').click();
    await page.getByRole('textbox', { name: 'Message #bos' }).waitFor();
    await openChannel('uzun');
    loads.push(...(await pageBack()));
  }
  const older = loads.map((l) => l.ms);
  const olderFetch = loads.map((l) => l.fetchMs);
  const olderPaint = loads.map((l) => l.paintMs);
  const drift = loads.map((l) => Math.abs(l.drift));

  console.log(`messages in the conversation: ${held}`);
  console.log(`open, first time (with the service's answer): ${firstOpen.toFixed(1)} ms   [target <= 100 ms]`);
  console.log(`open again: ${summary(reopen)}   [target <= 100 ms]`);
  console.log(`older page with the view kept (${rounds} rounds): ${summary(older)}   [target <= 50 ms]`);
  console.log(`  of which the service's answer: ${summary(olderFetch)}`);
  console.log(`  of which the page's own work to the paint: ${summary(olderPaint)}`);
  console.log("  by messages held before the load: median of the load, and of the page's own work");
  for (let from = 0; from < total; from += bucket) {
    const here = loads.filter((l) => l.held >= from && l.held < from + bucket);
    if (here.length === 0) continue;
    console.log(
      `    ${String(Math.max(from, pageSize)).padStart(4)}-${from + bucket - 1} held: ${median(here.map((l) => l.ms)).toFixed(1)} ms   [target <= 50 ms]; ` +
        `page's own ${median(here.map((l) => l.paintMs)).toFixed(1)} ms (${here.length} loads)`,
    );
  }
  console.log(
    `  growth per 1,000 held: ${(slope(loads, 'ms') * 1000).toFixed(1)} ms for the load, ${(slope(loads, 'paintMs') * 1000).toFixed(1)} ms for the page's own work   [target: flat]`,
  );
  console.log(`move of the visible message on a page load: largest ${Math.max(...drift).toFixed(1)} px, ${drift.filter((d) => d > 1).length} of ${drift.length} loads moved it more than 1 px`);
  console.log(`keystroke to paint with 50 messages: ${summary(keysAt50)}   [for comparison]`);
  console.log(`keystroke to paint with ${held} messages: ${summary(keys)}   [target <= 16 ms]`);
  console.log(`heap with the empty channel open: ${heapEmpty.toFixed(1)} MiB`);
  for (const [count, mib] of heaps) console.log(`heap with ${count} messages: ${mib.toFixed(1)} MiB`);
  const [firstCount, firstMiB] = heaps[0];
  const [lastCount, lastMiB] = heaps.at(-1);
  console.log(`heap per held message: ${(((lastMiB - firstMiB) * 1024 * 1024) / (lastCount - firstCount) / 1024).toFixed(2)} KiB`);
} finally {
  await program.stop();
  await service.stop();
}
