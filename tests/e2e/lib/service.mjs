// The chat service's test double (web/test-service) as a process of its own, seeded by a plan
// of users and servers; `ready` resolves with its {url, users, servers, channels} once it listens.
import { spawn } from 'node:child_process';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = resolve(dirname(fileURLToPath(import.meta.url)), '../../../web');

export function startService(plan) {
  const child = spawn(join(web, 'node_modules/.bin/vite-node'), ['test-service/main.ts', JSON.stringify(plan)], {
    cwd: web,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let output = '';
  child.stderr.on('data', (d) => { output += d; });
  const ready = new Promise((resolveReady, reject) => {
    let line = '';
    child.stdout.on('data', (d) => {
      line += d;
      const end = line.indexOf('\n');
      if (end >= 0) resolveReady(JSON.parse(line.slice(0, end)));
    });
    child.on('exit', (code) => reject(new Error(`test service ended (${code}):\n${output}`)));
  });
  return {
    ready,
    /** Who is in a voice channel now, as the media server would report it. */
    voicePresence(channelId, userIds) {
      child.stdin.write(`${JSON.stringify({ voice: { channelId, userIds } })}\n`);
    },
    stop() {
      child.stdin.end();
      return new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    },
  };
}
