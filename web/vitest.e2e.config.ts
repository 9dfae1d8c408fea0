import { availableParallelism } from 'node:os';
import { defineConfig } from 'vitest/config';

// Browser tests: Debian's Chromium drives the built page against the service test double. Each
// file has its own Chromium, page server and service on free ports, so files run side by side.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.test.ts'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    maxWorkers: Math.max(1, Math.floor(availableParallelism() / 3)),
    minWorkers: 1,
    expect: { poll: { timeout: 15000, interval: 50 } },
  },
});
