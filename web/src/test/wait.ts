import { vi } from 'vitest';

/**
 * Waits for an assertion to hold. Generous by default: CI machines may be busy, and only a
 * condition that never comes true should fail a test.
 */
export function waitFor<T>(check: () => T | Promise<T>, options: { timeout?: number } = {}): Promise<T> {
  return vi.waitFor(check, { interval: 20, timeout: 10000, ...options });
}
