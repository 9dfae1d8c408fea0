// node:test with a time limit for each test. The runner's --test-timeout bounds a whole file when
// the runner gives each file a process of its own, and a file's tests together can outlast one
// test's limit on a loaded machine (voice_ui's three took over 120 s beside stress-ng), so each
// test carries its own limit here and tests/e2e/run keeps the file's only as a backstop.
import { test as nodeTest } from 'node:test';

export { after, before, beforeEach, afterEach, describe, it, mock } from 'node:test';

export const kTestTimeoutMs = 120_000;

export function test(name, options, fn) {
  if (typeof options === 'function') return nodeTest(name, { timeout: kTestTimeoutMs }, options);
  return nodeTest(name, { timeout: kTestTimeoutMs, ...options }, fn);
}
