// The speech comparison the call tests rest on, on made-up recordings: the words still count as
// heard when a jitter buffer shifts part of them, and never when other words, silence, or the
// words chopped up come out instead.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { speech, floatsOf, findWords, kSpeechMatch } from '../lib/sound.mjs';

const kSecond = 48000;
const words = floatsOf(speech('Every voice channel deserves a clear and steady sound.').samples);

// `parts` one after another, with a second of silence before and after.
function recording(...parts) {
  const out = new Float32Array(2 * kSecond + parts.reduce((n, p) => n + p.length, 0));
  let at = kSecond;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const third = Math.floor(words.length / 3);
const cases = [
  { name: 'the words as said', heard: recording(words), heardAsWords: true },
  {
    // A jitter buffer that fell behind for 120 ms in the middle, then caught up at the end.
    name: 'the last two thirds 120 ms late',
    heard: recording(words.subarray(0, third), new Float32Array(0.12 * kSecond), words.subarray(third)),
    heardAsWords: true,
  },
  { name: 'silence', heard: new Float32Array(5 * kSecond), heardAsWords: false },
  {
    name: 'other words of the same voice',
    heard: recording(floatsOf(speech('Only while the key is held, the others hear me talking.').samples)),
    heardAsWords: false,
  },
  {
    name: 'the same words in another order',
    heard: recording(floatsOf(speech('Steady sound deserves a clear and every voice channel.').samples)),
    heardAsWords: false,
  },
  {
    name: 'the words silenced every other 100 ms',
    heard: recording(words.map((v, i) => (Math.floor(i / 4800) % 2 ? 0 : v))),
    heardAsWords: false,
  },
  {
    name: 'every other 10 ms of the words left out',
    heard: recording(words.filter((_, i) => Math.floor(i / 480) % 2 === 0)),
    heardAsWords: false,
  },
];

for (const { name, heard, heardAsWords } of cases) {
  test(`${name}: ${heardAsWords ? '' : 'not '}heard as the words`, () => {
    const found = findWords(heard, words);
    assert.equal(found.match > kSpeechMatch, heardAsWords, `match ${found.match.toFixed(2)} (whole ${found.wholeMatch.toFixed(2)})`);
  });
}
