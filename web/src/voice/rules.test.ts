import { describe, expect, it } from 'vitest';
import { connectionIsBad } from './connection_rows';
import { keyLabel, shortcutBindings } from './rules';

describe('voice rules', () => {
  it.each([
    ['KeyV', 'V'],
    ['Digit4', '4'],
    ['F8', 'F8'],
    ['Backquote', '`'],
  ])('key %s is shown as %s', (code, label) => expect(keyLabel(code)).toBe(label));

  it('push-to-talk is watched only in push-to-talk mode; unset keys are dropped', () => {
    expect(shortcutBindings({ inputMode: 'voice', pttKey: 'KeyV', muteKey: 'F8', deafenKey: null })).toEqual([
      ['mute', 'F8'],
    ]);
    expect(shortcutBindings({ inputMode: 'ptt', pttKey: 'KeyV', muteKey: null, deafenKey: 'F9' })).toEqual([
      ['ptt', 'KeyV'],
      ['deafen', 'F9'],
    ]);
  });

  it.each([
    ['connected', 150, 'UDP', false],
    ['connected', 151, 'UDP', true],
    ['connected', 20, 'TCP', true],
    ['reconnecting', 20, 'UDP', true],
  ] as const)('%s, %d ms over %s: bad %s', (status, rttMs, transport, bad) => {
    expect(connectionIsBad(status, { rttMs, transport, jitterBufferMs: null })).toBe(bad);
  });
});
