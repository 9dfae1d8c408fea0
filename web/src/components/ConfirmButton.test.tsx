// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useLanguage } from '../stores/language';
import { ConfirmButton, confirmPress } from './ConfirmButton';

describe('confirmPress', () => {
  it.each([
    ['a first press arms', null, 1000, false, 1000],
    ['a second press within 3 s acts', 1000, 3999, true, null],
    ['a press at 3 s arms again', 1000, 4000, false, 4000],
  ])('%s', (_name, armedAt, now, acts, armedAfter) => {
    expect(confirmPress(armedAt, now)).toEqual({ act: acts, armedAtMs: armedAfter });
  });
});

describe('ConfirmButton', () => {
  beforeEach(() => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    useLanguage.setState({ language: 'tr' });
    vi.useFakeTimers();
    document.body.replaceChildren();
  });
  afterEach(() => vi.useRealTimers());

  it('asks "Emin misin?" for 3 s, acts on a second press inside that time and reads as before after it', async () => {
    const confirm = vi.fn();
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<ConfirmButton onConfirm={confirm}>Çıkar</ConfirmButton>));
    const button = host.querySelector('button')!;
    const press = () => act(async () => button.click());

    await press();
    expect(button.textContent).toBe('Emin misin?');
    await act(async () => vi.advanceTimersByTime(3001));
    expect(button.textContent).toBe('Çıkar');
    await press();
    expect(confirm).not.toHaveBeenCalled();

    await act(async () => vi.advanceTimersByTime(2900));
    await press();
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(button.textContent).toBe('Çıkar');
    await act(async () => root.unmount());
  });
});
