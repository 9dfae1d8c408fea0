// Joins a room with LiveKit's own Node SDK and waits for a remote video track; once it has
// decoded `frames` pictures it prints one JSON line {"report": {identity, name, source, frames,
// width, height}} and exits (status 1, {"report": {"error"}}, when nothing came in time). The
// SDK writes its own log lines to the same output.
// Usage: node watch_video.mjs <url> <token> [frames] [limit ms]
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const sfu = resolve(dirname(fileURLToPath(import.meta.url)), '../../../sfu');
const sdk = await import(createRequire(join(sfu, 'package.json')).resolve('@livekit/rtc-node'));

const [url, token, wanted = '10', limitMs = '20000'] = process.argv.slice(2);
const done = (report, code) => {
  process.stdout.write(`${JSON.stringify({ report })}\n`, () => process.exit(code));
};
setTimeout(() => done({ error: 'no video decoded in time' }, 1), Number(limitMs)).unref();
process.on('SIGTERM', () => process.exit(0));

const room = new sdk.Room();
room.on(sdk.RoomEvent.TrackSubscribed, async (track, publication, participant) => {
  if (track.kind !== sdk.TrackKind.KIND_VIDEO) return;
  let frames = 0;
  for await (const { frame } of new sdk.VideoStream(track)) {
    if (++frames < Number(wanted)) continue;
    done({
      identity: participant.identity, name: publication.name, source: publication.source, frames,
      width: frame.width, height: frame.height,
    }, 0);
    return;
  }
});
await room.connect(url, token, { autoSubscribe: true, dynacast: false });
