// Watches a shared screen with LiveKit's own Node SDK: joins the room, waits for a remote video
// track, decodes pictures for `seconds` after the first one and until it has `frames` of them (on
// a loaded machine pictures come slowly), then prints one JSON line
// {"report": {identity, name, source, frames, fps, width, height, colour: [r, g, b]}}. It stays
// in the room and prints {"ended": {why}} once the track goes away (unsubscribed, unpublished or
// its participant left). Errors: {"report": {"error"}} and exit status 1. On the way it prints
// {"progress": {step, ms, cpu_ms}} lines (time since the process started and the CPU it used), so
// a watcher that ran out of time shows whether it was starved or waiting for something.
// Usage: node watch_share.mjs <url> <token> [seconds] [limit ms] [frames]
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const sfu = resolve(dirname(fileURLToPath(import.meta.url)), '../sfu');
const sdk = await import(createRequire(join(sfu, 'package.json')).resolve('@livekit/rtc-node'));

const [url, token, seconds = '3', limitMs = '30000', least = '1'] = process.argv.slice(2);
const print = (line) => new Promise((done) => { process.stdout.write(`${JSON.stringify(line)}\n`, done); });
const progress = (step) => {
  const { user, system } = process.cpuUsage();
  return print({ progress: { step, ms: Math.round(performance.now()), cpu_ms: Math.round((user + system) / 1000) } });
};
await progress('sdk loaded');
const timer = setTimeout(async () => { await print({ report: { error: 'no video decoded in time' } }); process.exit(1); },
  Number(limitMs));
process.on('SIGTERM', () => process.exit(0));

let reported = false;
let ended = false;
const end = async (why) => {
  if (!reported || ended) return;
  ended = true;
  await print({ ended: { why } });
};

const room = new sdk.Room();
room.on(sdk.RoomEvent.TrackUnsubscribed, () => end('unsubscribed'));
room.on(sdk.RoomEvent.TrackUnpublished, () => end('unpublished'));
room.on(sdk.RoomEvent.ParticipantDisconnected, () => end('participant left'));
room.on(sdk.RoomEvent.TrackSubscribed, async (track, publication, participant) => {
  if (track.kind !== sdk.TrackKind.KIND_VIDEO) return;
  await progress('subscribed');
  let frames = 0;
  let first = 0;
  for await (const { frame } of new sdk.VideoStream(track)) {
    const now = performance.now();
    if (frames === 0) {
      first = now;
      await progress('first picture');
    }
    frames += 1;
    if (reported || now - first < Number(seconds) * 1000 || frames < Number(least)) continue;
    const rgba = frame.convert(sdk.VideoBufferType.RGBA);
    // A quarter of the way in: the pointer sits at the screen's centre and is drawn in.
    const at = (Math.floor(rgba.height / 4) * rgba.width + Math.floor(rgba.width / 4)) * 4;
    reported = true;
    clearTimeout(timer);
    await print({
      report: {
        identity: participant.identity, name: publication.name, source: publication.source,
        frames, fps: ((frames - 1) * 1000) / (now - first), width: frame.width, height: frame.height,
        colour: [rgba.data[at], rgba.data[at + 1], rgba.data[at + 2]],
      },
    });
    await progress('reported');
  }
  await end('stream ended');
});
await room.connect(url, token, { autoSubscribe: true, dynacast: false });
await progress('connected');
