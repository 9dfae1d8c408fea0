import { describe, expect, it } from 'vitest';
import { SendQueue } from './send_queue';

/** A send whose outcome the test decides, recording the box text it took. */
function scriptedSends(box: { text: string }) {
  const taken: string[] = [];
  const outcomes: Array<(ok: boolean) => void> = [];
  const step = () => {
    taken.push(box.text);
    box.text = '';
    return new Promise<boolean>((resolve) => outcomes.push(resolve));
  };
  return { taken, outcomes, step };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('SendQueue', () => {
  it('runs a send asked for during another right after it, never both at once', async () => {
    const box = { text: 'first' };
    const sends = scriptedSends(box);
    const queue = new SendQueue(sends.step);
    queue.request();
    box.text = 'second';
    queue.request();
    queue.request();
    expect(sends.taken).toEqual(['first']);
    sends.outcomes[0]!(true);
    await settle();
    expect(sends.taken).toEqual(['first', 'second']);
    sends.outcomes[1]!(true);
    await settle();
    expect(sends.taken).toHaveLength(2);
    expect(queue.busy).toBe(false);
  });

  it('drops the waiting send when the running one fails, so nothing goes out on its own', async () => {
    const box = { text: 'first' };
    const sends = scriptedSends(box);
    const queue = new SendQueue(sends.step);
    queue.request();
    box.text = 'second';
    queue.request();
    sends.outcomes[0]!(false);
    await settle();
    expect(sends.taken).toEqual(['first']);
    expect(queue.busy).toBe(false);
    queue.request();
    expect(sends.taken).toEqual(['first', 'second']);
  });

  it('treats a thrown send as failed and stays usable', async () => {
    const queue = new SendQueue(() => Promise.reject(new Error('boom')));
    queue.request();
    await settle();
    expect(queue.busy).toBe(false);
  });
});
