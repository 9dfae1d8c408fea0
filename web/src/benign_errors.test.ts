// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { quietBenignEngineErrors } from './benign_errors';

describe('quietBenignEngineErrors', () => {
  let remove = () => {};
  afterEach(() => remove());

  it.each([
    ['ResizeObserver loop limit exceeded', true],
    ['ResizeObserver loop completed with undelivered notifications.', true],
    ['TypeError: x is undefined', false],
    ['ResizeObserver loop limit exceeded in my code', false],
  ])('%s is marked handled: %s', (message, handled) => {
    remove = quietBenignEngineErrors(window);
    const event = new ErrorEvent('error', { message, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(handled);
  });
});
