// Runs the service test double as a process of its own, for tests that drive the real program
// from outside (the end-to-end tests of the executable). Started with one JSON argument
// {"users": [SeedUser...], "servers": [SeedServerPlan...], "friends": [[a, b]...],
// "requests": [[from, to]...]} (user names); prints one JSON line
// {"url", "users": {username: id}, "servers": {name: id}} once it listens, and runs until it is
// ended (SIGTERM, SIGINT or the end of standard input).

import { startTestService, type SeedUser } from './service';

/** A server owned by one seeded user, by user name, with people already in its voice channels. */
interface SeedServerPlan {
  name: string;
  owner: string;
  members?: string[];
  channels?: Array<{ type: 'text' | 'voice'; name: string }>;
  /** Voice channel name -> user names in it. */
  voice?: Record<string, string[]>;
}

interface Plan {
  users?: SeedUser[];
  servers?: SeedServerPlan[];
  /** Pairs of user names who are friends. */
  friends?: Array<[string, string]>;
  /** Pending friend requests: [from, to] by user name. */
  requests?: Array<[string, string]>;
}

async function main(): Promise<void> {
  const plan = JSON.parse(process.argv[2] ?? '{}') as Plan;
  const svc = await startTestService();
  const users: Record<string, string> = {};
  for (const seed of plan.users ?? []) users[seed.username] = svc.seedUser(seed).id;
  const servers: Record<string, string> = {};
  const idOf = (username: string) => {
    const id = users[username];
    if (!id) throw new Error(`no seeded user ${username}`);
    return id;
  };
  for (const seed of plan.servers ?? []) {
    const { server, channels } = svc.seedServer(
      seed.name,
      idOf(seed.owner),
      (seed.members ?? []).map(idOf),
      seed.channels,
    );
    servers[seed.name] = server.id;
    for (const [channelName, people] of Object.entries(seed.voice ?? {})) {
      const channel = channels.find((c) => c.name === channelName && c.type === 'voice');
      if (!channel) throw new Error(`no voice channel ${channelName} in ${seed.name}`);
      svc.setVoicePresence(channel.id, people.map(idOf));
    }
  }
  for (const [a, b] of plan.friends ?? []) svc.befriend(idOf(a), idOf(b));
  for (const [from, to] of plan.requests ?? []) svc.state.requests.add(`${idOf(from)}|${idOf(to)}`);
  process.stdout.write(`${JSON.stringify({ url: svc.url, users, servers })}\n`);
  const stop = () => {
    void svc.stop().then(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.stdin.on('end', stop);
  process.stdin.resume();
}

main().catch((error: unknown) => {
  console.error(`test service: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
