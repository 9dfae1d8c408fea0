// The greeting clip the service may hand out: played once per page, after the first sign-in,
// through the page's output chain. A page that may not play sound yet plays it at the first
// press in the window instead.

import { audioContext, playBuffer } from '../audio/graph';
import { api } from '../services/api';

export interface GreetingParts {
  fetch(): Promise<ArrayBuffer>;
  decode(bytes: ArrayBuffer): Promise<AudioBuffer>;
  /** Asks for sound; true when the page may play now. */
  resume(): Promise<boolean>;
  play(buffer: AudioBuffer): void;
  /** Runs `action` once, at the next press anywhere in the window. */
  atFirstPress(action: () => void): void;
}

const liveParts: GreetingParts = {
  fetch: () => api.fetchGreeting(),
  decode: (bytes) => audioContext().decodeAudioData(bytes),
  async resume() {
    const ctx = audioContext();
    await ctx.resume().catch(() => undefined);
    return ctx.state === 'running';
  },
  play: (buffer) => {
    playBuffer(buffer);
  },
  atFirstPress(action) {
    window.addEventListener('pointerdown', action, { once: true, capture: true });
  },
};

/** A greeting player that plays at most once, whatever number of times it is asked. */
export function createGreeting(parts: GreetingParts): () => Promise<void> {
  let asked = false;
  return async () => {
    if (asked) return;
    asked = true;
    try {
      const bytes = await parts.fetch();
      if (bytes.byteLength === 0) return;
      const buffer = await parts.decode(bytes);
      if (await parts.resume()) parts.play(buffer);
      else parts.atFirstPress(() => parts.play(buffer));
    } catch (error) {
      console.error('greeting failed', error);
    }
  };
}

export const playGreeting = createGreeting(liveParts);
