// Runs the service test double as a process of its own, for tests that drive the real program
// from outside (the end-to-end tests of the executable). Started with one JSON argument
// {"users": [SeedUser...]}; prints one JSON line {"url", "users": {username: id}} once it
// listens, and runs until it is ended (SIGTERM, SIGINT or the end of standard input).

import { startTestService, type SeedUser } from './service';

interface Plan {
  users?: SeedUser[];
}

async function main(): Promise<void> {
  const plan = JSON.parse(process.argv[2] ?? '{}') as Plan;
  const svc = await startTestService();
  const users: Record<string, string> = {};
  for (const seed of plan.users ?? []) users[seed.username] = svc.seedUser(seed).id;
  process.stdout.write(`${JSON.stringify({ url: svc.url, users })}\n`);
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
