import { defineConfig } from 'vitest/config';

// Browser tests: Debian's Chromium drives the built page against the service test double.
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.test.ts'],
    environment: 'node',
    testTimeout: 60000,
    hookTimeout: 60000,
    fileParallelism: false,
    expect: { poll: { timeout: 15000, interval: 50 } },
  },
});
