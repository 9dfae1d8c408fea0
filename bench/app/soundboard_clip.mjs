#!/usr/bin/env node
// The longest soundboard clip across the bridge, in the real program on the media server
// stand-in with LiveKit's Node SDK listening. Prints figures beside their targets; asserts nothing.
//
//   tests/rig/with-rig node bench/app/soundboard_clip.mjs [runs]   (needs tests/e2e's and tests/sfu's npm install)
//
// Each run joins a fresh call and sends a minute of tone (the longest clip taken) as
// voice_play_sound's raw body, once as the call's first clip (which publishes the "soundboard"
// track) and once more after a short one has published it:
// - page blocked: the longest gap between two ticks of a 1 ms timer in the page, from the send
//   to its reply (<= 50 ms);
// - heard: from the send to the first sound of it at the other side (<= 300 ms);
// - other commands: voice_set_output sent 10 ms after the last one's reply while the clip
//   travels, answered how much later than alone (the slowest against the median alone, <= 20 ms);
// - refused clip: a clip a second too long, answered how long after it was sent, with the page's
//   longest gap and the other commands' lateness meanwhile (a refusal should cost nothing).
import { startProgram, sleep, waitFor, connectCall, invoke } from '../../tests/e2e/lib/program.mjs';
import { startServer, NodeClient, disposeSdk } from '../../tests/e2e/lib/official_client.mjs';
import { rms } from '../../tests/e2e/lib/sound.mjs';

const runs = Number(process.argv[2] ?? 3);
const kSelf = 'bench-self';
const kLoud = 0.01; // RMS above this counts as sound
const kMinute = 48000 * 60;

// In the page: sends `samples` of a 1 kHz tone as voice_play_sound's body while a 1 ms timer
// measures how long the page is held and voice_set_output goes every 10 ms; resolves with the
// send's wall-clock start, its reply, the longest gap and each command's lateness (ms).
function sendInPage(page, samples) {
  return page.evaluate(async (count) => {
    const clip = new Int16Array(count);
    for (let i = 0; i < count; i++) clip[i] = Math.round(0.25 * 32767 * Math.sin(2 * Math.PI * 1000 * i / 48000));
    const body = new Uint8Array(clip.buffer);
    let last = performance.now();
    let longest = 0;
    const probe = setInterval(() => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
    }, 1);
    const lateness = [];
    let done = false;
    // Each command's own answer time, from its send to its reply (the page's own hold is the
    // probe's figure).
    const others = (async () => {
      while (!done) {
        await new Promise((r) => setTimeout(r, 10));
        const sent = performance.now();
        await window.__MORVO__.invoke('voice_set_output', { gain: 1 });
        lateness.push(performance.now() - sent);
      }
    })();
    const wallStart = Date.now();
    const started = performance.now();
    let reply;
    try {
      reply = { ok: true, value: await window.__MORVO__.invoke('voice_play_sound', body) };
    } catch (error) {
      reply = { ok: false, error };
    }
    const answeredMs = performance.now() - started;
    await new Promise((r) => setTimeout(r, 50));
    done = true;
    await others;
    clearInterval(probe);
    return { wallStart, answeredMs, reply, longest, lateness };
  }, samples);
}

// The same command alone, 30 times: its median answer time (ms).
function aloneInPage(page) {
  return page.evaluate(async () => {
    const times = [];
    for (let i = 0; i < 30; i++) {
      const start = performance.now();
      await window.__MORVO__.invoke('voice_set_output', { gain: 1 });
      times.push(performance.now() - start);
      await new Promise((r) => setTimeout(r, 10));
    }
    times.sort((a, b) => a - b);
    return times[15];
  });
}

// The first moment (wall clock) at or after `since` at which the other side heard sound on the
// track `key`, or null within `limitMs`.
async function heardAt(client, key, since, limitMs = 5000) {
  const until = Date.now() + limitMs;
  while (Date.now() < until) {
    const chunk = (client.heard.get(key) ?? []).find((c) => c.arrivedAt >= since && rms(c) > kLoud);
    if (chunk) return chunk.arrivedAt;
    await sleep(5);
  }
  return null;
}

const figures = { blocked: [], heardFirst: [], heardLater: [], late: [], refusedMs: [], refusedBlocked: [], refusedLate: [] };
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const worst = (values) => Math.max(...values);

const server = await startServer();
try {
  for (let run = 1; run <= runs; run++) {
    const room = `bench-clip-${run}`;
    const program = await startProgram();
    const listener = new NodeClient('listener');
    try {
      const page = await program.page('main');
      const joined = await connectCall(page, server.url, await server.token({ identity: kSelf, room }));
      if (!joined.ok) throw new Error(`voice_connect: ${JSON.stringify(joined)}`);
      await listener.connect(server.url, await server.token({ identity: 'listener', room }));
      await sleep(1000);
      const alone = await aloneInPage(page);
      const key = `${kSelf}:soundboard`;

      // A refused clip first: nothing may be queued or published by it.
      const refused = await sendInPage(page, kMinute + 48000);
      if (refused.reply.ok) throw new Error('the clip a second too long was taken');
      figures.refusedMs.push(refused.answeredMs);
      figures.refusedBlocked.push(refused.longest);
      figures.refusedLate.push(worst(refused.lateness) - alone);

      // The call's first clip publishes the track on the way.
      const first = await sendInPage(page, kMinute);
      if (!first.reply.ok) throw new Error(`voice_play_sound: ${JSON.stringify(first.reply)}`);
      const firstHeard = await heardAt(listener, key, first.wallStart, 10000);
      figures.blocked.push(first.longest);
      figures.late.push(worst(first.lateness) - alone);
      if (firstHeard !== null) figures.heardFirst.push(firstHeard - first.wallStart);
      console.log(`run ${run}, first clip: answered in ${first.answeredMs.toFixed(0)} ms, page held ${first.longest.toFixed(0)} ms, ` +
        `heard after ${firstHeard === null ? 'never' : `${firstHeard - first.wallStart} ms`}, ` +
        `other command at worst ${(worst(first.lateness) - alone).toFixed(0)} ms late (alone ${alone.toFixed(1)} ms); ` +
        `refused clip answered in ${refused.answeredMs.toFixed(0)} ms, page held ${refused.longest.toFixed(0)} ms`);
      await invoke(page, 'voice_disconnect', {});

      // A later clip: a fresh call whose track a short clip has published, quiet again.
      const again = await connectCall(page, server.url, await server.token({ identity: kSelf, room }));
      if (!again.ok) throw new Error(`voice_connect: ${JSON.stringify(again)}`);
      const short = await sendInPage(page, 96000);
      if ((await heardAt(listener, key, short.wallStart, 10000)) === null) throw new Error('the short clip was not heard');
      await sleep(2500);
      const later = await sendInPage(page, kMinute);
      const laterHeard = await heardAt(listener, key, later.wallStart, 10000);
      figures.blocked.push(later.longest);
      figures.late.push(worst(later.lateness) - alone);
      if (laterHeard !== null) figures.heardLater.push(laterHeard - later.wallStart);
      console.log(`run ${run}, later clip: answered in ${later.answeredMs.toFixed(0)} ms, page held ${later.longest.toFixed(0)} ms, ` +
        `heard after ${laterHeard === null ? 'never' : `${laterHeard - later.wallStart} ms`}, ` +
        `other command at worst ${(worst(later.lateness) - alone).toFixed(0)} ms late`);
      await invoke(page, 'voice_disconnect', {});
    } finally {
      await listener.close();
      await program.stop();
    }
  }
} finally {
  await server.stop();
  await disposeSdk();
}

const line = (what, values, target) =>
  console.log(`${what}: median ${median(values).toFixed(0)} ms, worst ${worst(values).toFixed(0)} ms (target ${target})`);
console.log(`\nthe longest clip (60 s), ${runs} runs:`);
line('page blocked while sending it', figures.blocked, '<= 50 ms');
line('heard at the other side, the call\'s first clip', figures.heardFirst, '<= 300 ms');
line('heard at the other side, a later clip', figures.heardLater, '<= 300 ms');
line('another command answered later than alone', figures.late, '<= 20 ms');
console.log('a clip a second too long (refused):');
line('  answered after', figures.refusedMs, 'no cost');
line('  page blocked', figures.refusedBlocked, '<= 50 ms');
line('  another command answered later than alone', figures.refusedLate, '<= 20 ms');
