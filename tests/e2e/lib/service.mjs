// The chat service's test double (web/test-service) as a process of its own, seeded by a plan
// of users and servers; `ready` resolves with its {url, users, servers, channels} once it listens.
import { spawn } from 'node:child_process';
import { serviceBundle, web } from '../../../web/test-service/bundle.mjs';

export function startService(plan) {
  let output = '';
  const started = serviceBundle().then((file) => {
    const child = spawn(process.execPath, [file, JSON.stringify(plan)], {
      cwd: web,
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    child.stderr.on('data', (d) => { output += d; });
    return child;
  });
  const ready = started.then((child) => new Promise((resolveReady, reject) => {
    let line = '';
    child.stdout.on('data', (d) => {
      line += d;
      const end = line.indexOf('\n');
      if (end >= 0) resolveReady(JSON.parse(line.slice(0, end)));
    });
    child.on('exit', (code) => reject(new Error(`test service ended (${code}):\n${output}`)));
  }));
  return {
    ready,
    /** Who is in a voice channel now, as the media server would report it. */
    voicePresence(channelId, userIds) {
      void started.then((child) => child.stdin.write(`${JSON.stringify({ voice: { channelId, userIds } })}\n`));
    },
    async stop() {
      const child = await started;
      child.stdin.end();
      return new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    },
  };
}
