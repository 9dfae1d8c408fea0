// A small world to try the program in on one machine: the chat service's test double
// (web/test-service) and the media-server stand-in (tests/sfu), both on the loopback address and
// in memory, seeded with two accounts, a server with history, a friendship and a direct message;
// a demo participant speaks in the demo voice channel through LiveKit's Node SDK. Then the given
// command (the program) runs with MORVO_SERVER_URL set to the local service.
//
//   node scripts/local_world.mjs [-- command [arguments...]]
//
// Everything stops when the command ends, or on Ctrl+C / SIGTERM; without a command the world
// runs until then. What is written (speech, the program's web profile) goes to one temporary
// folder, removed at the end.
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { serviceBundle } from '../web/test-service/bundle.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(root, 'web');
const sfuDir = join(root, 'tests/sfu');
const { startServer } = await import(join(sfuDir, 'src/server.js'));
// The SDK logs every step at debug level unless NODE_ENV is "production" when it loads; the
// variable is put back so that the program and the service do not inherit it.
const nodeEnv = process.env.NODE_ENV;
process.env.NODE_ENV = 'production';
const sdk = await import(createRequire(join(sfuDir, 'package.json')).resolve('@livekit/rtc-node'));
if (nodeEnv === undefined) delete process.env.NODE_ENV;
else process.env.NODE_ENV = nodeEnv;

const kRateHz = 48000;
const kFrame = 480; // 10 ms
const kDemoText =
  'Hello, and welcome to the demo voice channel. This is the demo speaker, talking in a loop, ' +
  'so that you can hear the call as soon as you join.';

const separator = process.argv.indexOf('--');
const command = separator >= 0 ? process.argv.slice(separator + 1) : [];

const folder = mkdtempSync(join(tmpdir(), 'morvo-local-'));
const password = () => randomBytes(9).toString('base64url');
const accounts = {
  ada: { username: 'ada', display_name: 'Ada', password: password() },
  bora: { username: 'bora', display_name: 'Bora', password: password() },
  demo: { username: 'demo', display_name: 'Demo Speaker', password: password() },
};
const kServer = 'Demo';
const kVoice = 'Lounge';

let world = null;
let service = null;
let sfu = null;
let demo = null;
let demoJoined = null;
let program = null;
let presenceTimer = null;
let stopping = null;

function say(line) {
  process.stdout.write(`${line}\n`);
}

// The chat service as a process of its own; it also ends when this process does, as its
// standard input closes. Nothing delivers its mails, so each one (a sign-up or password-reset
// code) is printed here for the person trying the program.
async function startService(plan) {
  const child = spawn(process.execPath, [await serviceBundle(), JSON.stringify(plan)], {
    cwd: web,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const ready = new Promise((resolveReady, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      resolveReady(JSON.parse(line));
      lines.on('line', (next) => {
        const { mail } = JSON.parse(next);
        if (!mail) return;
        const what = mail.purpose === 'reset' ? 'password reset code' : 'sign-up code';
        say(`Mail to ${mail.to}: ${what} ${mail.code}`);
      });
    });
    child.once('exit', (code) => reject(new Error(`the chat service ended (${code})`)));
  });
  const exited = new Promise((r) => child.once('exit', r));
  return { child, ready, exited };
}

async function api(url, token, method, path, body) {
  const response = await fetch(`${url}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${answer.error ?? response.status}`);
  return answer;
}

// 48 kHz mono samples of the demo speech; a falling two-tone chime when espeak-ng (or sox) is
// missing, so the channel is still heard.
function demoSamples() {
  try {
    const spoken = join(folder, 'demo.wav');
    const raw = join(folder, 'demo.raw');
    execFileSync('espeak-ng', ['-w', spoken, kDemoText], { stdio: 'ignore' });
    const format = ['-r', String(kRateHz), '-c', '1', '-b', '16', '-e', 'signed-integer', '-t', 'raw'];
    execFileSync('sox', [spoken, ...format, raw]);
    const bytes = readFileSync(raw);
    return { samples: new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2)), speech: true };
  } catch {
    const samples = new Int16Array(kRateHz);
    for (let i = 0; i < samples.length; i++) {
      const hz = i < kRateHz / 2 ? 660 : 440;
      samples[i] = Math.round(0.3 * 32767 * Math.sin((2 * Math.PI * hz * i) / kRateHz));
    }
    return { samples, speech: false };
  }
}

// The demo participant: signs in as the demo account, takes a room token from the service like
// the program does, joins the voice channel's room and says its text over and over, in real time.
async function startDemo(serviceUrl, channelId) {
  const session = await api(serviceUrl, null, 'POST', '/api/auth/login', {
    identifier: accounts.demo.username,
    password: accounts.demo.password,
  });
  const grant = await api(serviceUrl, session.token, 'POST', `/api/channels/${channelId}/token`);
  const room = new sdk.Room();
  await room.connect(grant.url, grant.token, { autoSubscribe: false, dynacast: false });
  const source = new sdk.AudioSource(kRateHz, 1);
  const track = sdk.LocalAudioTrack.createAudioTrack('microphone', source);
  const options = new sdk.TrackPublishOptions();
  options.source = sdk.TrackSource.SOURCE_MICROPHONE;
  await room.localParticipant.publishTrack(track, options);
  const { samples, speech } = demoSamples();
  // The text, then a second of silence, repeated.
  const loop = new Int16Array(samples.length + kRateHz);
  loop.set(samples);
  const loopFrames = Math.floor(loop.length / kFrame);
  let running = true;
  const talking = (async () => {
    const started = Date.now();
    for (let frame = 0; running; frame++) {
      const at = (frame % loopFrames) * kFrame;
      await source.captureFrame(new sdk.AudioFrame(loop.slice(at, at + kFrame), kRateHz, 1, kFrame));
      const ahead = started + ((frame + 1) * kFrame * 1000) / kRateHz - Date.now();
      if (ahead > 20) await new Promise((r) => setTimeout(r, ahead - 20));
    }
  })();
  return {
    speech,
    async stop() {
      running = false;
      await talking.catch(() => {});
      await room.disconnect().catch(() => {});
      await source.close().catch(() => {});
    },
  };
}

// Who is in each voice room of the media server, reported to the service (rooms are named by
// channel id, participants by user id), as a production media server reports it.
function followPresence(sfuServer, serviceChild) {
  const known = new Map();
  return setInterval(() => {
    const now = new Map();
    for (const room of sfuServer.rooms.values()) now.set(room.name, [...room.participants.keys()].sort());
    for (const channelId of known.keys()) if (!now.has(channelId)) now.set(channelId, []);
    for (const [channelId, userIds] of now) {
      if (JSON.stringify(known.get(channelId) ?? []) === JSON.stringify(userIds)) continue;
      serviceChild.stdin.write(`${JSON.stringify({ voice: { channelId, userIds } })}\n`);
    }
    for (const [channelId, userIds] of now) {
      if (userIds.length > 0) known.set(channelId, userIds);
      else known.delete(channelId);
    }
  }, 250);
}

async function stopWorld() {
  clearInterval(presenceTimer);
  // A room that no longer answers must not hold the end up.
  if (demo) await Promise.race([demo.stop(), new Promise((r) => setTimeout(r, 3000).unref())]);
  await Promise.race([sdk.dispose(), new Promise((r) => setTimeout(r, 2000).unref())]);
  if (sfu) await sfu.stop().catch(() => {});
  if (service) {
    service.child.stdin.end();
    const timer = setTimeout(() => service.child.kill('SIGKILL'), 5000);
    await service.exited;
    clearTimeout(timer);
  }
  rmSync(folder, { recursive: true, force: true });
}

// Ends everything once: the program first (given `signal` unless it already ended), then the world.
function shutdown(code, signal = 'SIGTERM') {
  stopping ??= (async () => {
    if (program && program.exitCode === null && program.signalCode === null) {
      program.kill(signal);
      const timer = setTimeout(() => program.kill('SIGKILL'), 10000);
      await new Promise((r) => program.once('exit', r));
      clearTimeout(timer);
    }
    await stopWorld();
    process.exit(code);
  })();
  return stopping;
}

// A failure inside the world must not leave the program running against services that are gone.
for (const event of ['uncaughtException', 'unhandledRejection']) {
  process.on(event, (error) => {
    process.stderr.write(`local world: ${error instanceof Error ? error.stack : String(error)}\n`);
    void shutdown(1);
  });
}

for (const [signal, code] of [
  ['SIGINT', 130],
  ['SIGTERM', 143],
  ['SIGHUP', 129],
]) {
  process.on(signal, () => void shutdown(code));
}

try {
  sfu = await startServer({ apiSecret: randomBytes(24).toString('hex') });
  service = await startService({
    users: Object.values(accounts),
    servers: [
      {
        name: kServer,
        owner: 'ada',
        members: ['bora', 'demo'],
        channels: [
          { type: 'text', name: 'general' },
          { type: 'text', name: 'random' },
          { type: 'voice', name: kVoice },
        ],
      },
    ],
    friends: [['ada', 'bora']],
    messages: [
      { author: 'bora', server: kServer, channel: 'general', contents: ['Welcome to the demo server!'] },
      { author: 'ada', server: kServer, channel: 'general', contents: ['Thanks! Is anyone around to talk?'] },
      {
        author: 'bora',
        server: kServer,
        channel: 'general',
        contents: [`The demo speaker is always in ${kVoice}: join the channel to hear it.`],
      },
      { author: 'bora', to: 'ada', contents: ['Hi Ada, this is a direct message from Bora.'] },
    ],
    media: { url: sfu.url, apiKey: sfu.config.apiKey, apiSecret: sfu.config.apiSecret },
  });
  // Ctrl+C reaches the service too, which may then end before this process stops writing to it.
  service.child.stdin.on('error', () => {});
  world = await service.ready;
  presenceTimer = followPresence(sfu, service.child);
  // The program starts while the demo participant joins: the user need not wait for that.
  demoJoined = startDemo(world.url, world.channels[kServer][kVoice]);
} catch (error) {
  process.stderr.write(`local world: ${error instanceof Error ? error.message : String(error)}\n`);
  await shutdown(1);
}

if (command.length > 0) {
  const data = join(folder, 'program-data');
  const cache = join(folder, 'program-cache');
  mkdirSync(data);
  mkdirSync(cache);
  // The program keeps its profile (local storage, cache) in the temporary folder: nothing of
  // this throwaway world is left in the user's own profile.
  program = spawn(command[0], command.slice(1), {
    stdio: 'inherit',
    env: { ...process.env, MORVO_SERVER_URL: world.url, XDG_DATA_HOME: data, XDG_CACHE_HOME: cache },
  });
  program.once('error', (error) => {
    process.stderr.write(`local world: cannot start ${command[0]}: ${error.message}\n`);
    void shutdown(1);
  });
  program.once('exit', (code) => void shutdown(code ?? 1));
}

try {
  demo = await demoJoined;
  say('Local world (loopback only, in memory; it stops with the program):');
  say(`  chat service     ${world.url}`);
  say(`  media server     ${sfu.url}`);
  say(`  sign in as       ${accounts.ada.username}  password ${accounts.ada.password}`);
  say(`  second account   ${accounts.bora.username}  password ${accounts.bora.password}`);
  say(`  server "${kServer}": #general, #random and the voice channel "${kVoice}", where Demo Speaker talks`);
  if (!demo.speech) say('  (espeak-ng was not found: Demo Speaker plays a chime instead of speech)');
  say(`  temporary folder ${folder}`);
} catch (error) {
  process.stderr.write(`local world: ${error instanceof Error ? error.message : String(error)}\n`);
  await shutdown(1);
}
