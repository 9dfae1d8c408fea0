// Runs the service test double as a process of its own, for tests that drive the real program
// from outside (the end-to-end tests of the executable) and for the local world of scripts/run.
// Started with one JSON argument {"users": [SeedUser...], "servers": [SeedServerPlan...],
// "friends": [[a, b]...], "requests": [[from, to]...], "messages": [SeedMessages...],
// "media": {url, apiKey, apiSecret}} (user names); prints one JSON line {"url", "users":
// {username: id}, "servers": {name: id}, "channels": {server name: {channel name: id}}} once it
// listens, then one JSON line {"mail": {"to", "code", "purpose"}} for each mail it sends (the
// codes of sign-up and password reset), and runs until it is ended (SIGTERM, SIGINT or the end
// of standard input).
// Standard input also takes JSON lines {"voice": {"channelId", "userIds"}}: who is in a voice
// channel now, as the media server reports it.

import { createInterface } from 'node:readline';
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

/** Messages already written by one user: in a channel of a seeded server, or to another user. */
type SeedMessages = { author: string; contents: string[] } & ({ server: string; channel: string } | { to: string });

interface Plan {
  users?: SeedUser[];
  messages?: SeedMessages[];
  /** The media server whose room tokens the service hands out. */
  media?: { url: string; apiKey: string; apiSecret: string };
  servers?: SeedServerPlan[];
  /** Pairs of user names who are friends. */
  friends?: Array<[string, string]>;
  /** Pending friend requests: [from, to] by user name. */
  requests?: Array<[string, string]>;
}

async function main(): Promise<void> {
  const plan = JSON.parse(process.argv[2] ?? '{}') as Plan;
  const svc = await startTestService(
    plan.media
      ? { mediaUrl: plan.media.url, mediaApiKey: plan.media.apiKey, mediaApiSecret: plan.media.apiSecret }
      : {},
  );
  const users: Record<string, string> = {};
  for (const seed of plan.users ?? []) users[seed.username] = svc.seedUser(seed).id;
  const servers: Record<string, string> = {};
  const channelIds: Record<string, Record<string, string>> = {};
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
    channelIds[seed.name] = Object.fromEntries(channels.map((c) => [c.name, c.id]));
    for (const [channelName, people] of Object.entries(seed.voice ?? {})) {
      const channel = channels.find((c) => c.name === channelName && c.type === 'voice');
      if (!channel) throw new Error(`no voice channel ${channelName} in ${seed.name}`);
      svc.setVoicePresence(channel.id, people.map(idOf));
    }
  }
  for (const [a, b] of plan.friends ?? []) svc.befriend(idOf(a), idOf(b));
  for (const [from, to] of plan.requests ?? []) svc.state.requests.add(`${idOf(from)}|${idOf(to)}`);
  for (const seed of plan.messages ?? []) {
    if ('to' in seed) {
      svc.seedMessages(idOf(seed.author), seed.contents, { peerId: idOf(seed.to) });
    } else {
      const channelId = channelIds[seed.server]?.[seed.channel];
      if (!channelId) throw new Error(`no channel ${seed.channel} in ${seed.server}`);
      svc.seedMessages(idOf(seed.author), seed.contents, { channelId });
    }
  }
  process.stdout.write(`${JSON.stringify({ url: svc.url, users, servers, channels: channelIds })}\n`);
  svc.state.onMail = (mail) => process.stdout.write(`${JSON.stringify({ mail })}\n`);
  const stop = () => {
    void svc.stop().then(() => process.exit(0));
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  const lines = createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    try {
      const { voice } = JSON.parse(line) as { voice?: { channelId: string; userIds: string[] } };
      if (voice) svc.setVoicePresence(voice.channelId, voice.userIds);
    } catch (error) {
      console.error(`test service: ignored ${line}: ${error instanceof Error ? error.message : String(error)}`);
    }
  });
  lines.on('close', stop);
}

main().catch((error: unknown) => {
  console.error(`test service: ${error instanceof Error ? error.message : String(error)}`);
  process.exit(1);
});
