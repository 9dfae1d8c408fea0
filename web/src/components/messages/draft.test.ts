import { describe, expect, it } from 'vitest';
import { isSendKey, restoredDraft } from './draft';

describe('isSendKey', () => {
  it.each([
    ['Enter', { key: 'Enter', shiftKey: false, isComposing: false, keyCode: 13 }, true],
    ['Shift+Enter', { key: 'Enter', shiftKey: true, isComposing: false, keyCode: 13 }, false],
    [
      'Enter ending an input-method composition',
      { key: 'Enter', shiftKey: false, isComposing: true, keyCode: 13 },
      false,
    ],
    [
      'Enter reported as key 229 by an input method',
      { key: 'Enter', shiftKey: false, isComposing: false, keyCode: 229 },
      false,
    ],
    ['another key', { key: 'a', shiftKey: false, isComposing: false, keyCode: 65 }, false],
  ])('%s', (_name, event, expected) => {
    expect(isSendKey(event)).toBe(expected);
  });
});

describe('restoredDraft', () => {
  it.each([
    ['birinci', '', 'birinci'],
    ['birinci', 'ikinci', 'birinci\nikinci'],
  ])('%j then %j', (failed, meanwhile, expected) => {
    expect(restoredDraft(failed, meanwhile)).toBe(expected);
  });
});
