import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useBackground } from '../stores/background';
import { useNavigationStore } from '../stores/navigation';
import { defaultPrefs, usePrefs } from '../stores/prefs';
import { resetCallControls, setCallControls } from './call_controls';
import { closeRequested, createTrayUpdater, handleTrayAction, kTrayCoalesceMs } from './background';
import type { TrayModel } from './tray_model';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  useBackground.setState({ supported: true, noticeOpen: false, hidden: false });
  usePrefs.setState({ ...defaultPrefs });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetCallControls();
});

describe('the window close', () => {
  it.each([
    ['no tray', { supported: false }, {}, true, { noticeOpen: false, hidden: false }],
    ['close-to-tray off', {}, { closeToTray: false }, true, { noticeOpen: false, hidden: false }],
    ['first close: the notice', {}, {}, false, { noticeOpen: true, hidden: false }],
    ['notice answered before: hides', {}, { closeNoticeSeen: true }, false, { noticeOpen: false, hidden: true }],
  ] as const)('%s', (_name, background, prefs, mayClose, after) => {
    useBackground.setState(background);
    usePrefs.setState(prefs);
    expect(closeRequested()).toBe(mayClose);
    expect(useBackground.getState()).toMatchObject(after);
  });
});

describe('tray updates', () => {
  const model = (state: TrayModel['state'], tooltip: string): TrayModel => ({
    state,
    tooltip,
    entries: [{ id: 'open', label: 'Aç' }],
  });

  it('coalesces changes within 200 ms into one update of the fields that changed', async () => {
    vi.useFakeTimers();
    let current = model('in', 'Morvo · Lobby');
    const sent: unknown[] = [];
    const update = createTrayUpdater(
      (args) => {
        sent.push(args);
        return Promise.resolve(null);
      },
      () => current,
    );
    update();
    await vi.advanceTimersByTimeAsync(kTrayCoalesceMs);
    expect(sent).toEqual([{ state: 'in', tooltip: 'Morvo · Lobby', entries: current.entries }]);

    current = model('muted', 'Morvo · Lobby · mikrofon kapalı');
    update();
    await vi.advanceTimersByTimeAsync(50);
    current = model('in', 'Morvo · Lobby');
    update();
    current = model('muted', 'Morvo · Lobby · mikrofon kapalı');
    update();
    await vi.advanceTimersByTimeAsync(kTrayCoalesceMs - 51);
    expect(sent).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([sent[0], { state: 'muted', tooltip: 'Morvo · Lobby · mikrofon kapalı', entries: null }]);

    // Back and forth within one window: nothing differs from what was sent, nothing goes out.
    current = model('in', 'Morvo · Lobby');
    update();
    current = model('muted', 'Morvo · Lobby · mikrofon kapalı');
    await vi.advanceTimersByTimeAsync(kTrayCoalesceMs);
    expect(sent).toHaveLength(2);
  });

  it('keeps a failed update as sent and logs it', async () => {
    vi.useFakeTimers();
    let current = model('in', 'a');
    const sent: unknown[] = [];
    const update = createTrayUpdater(
      (args) => {
        sent.push(args);
        return sent.length === 1 ? Promise.reject(new Error('no tray')) : Promise.resolve(null);
      },
      () => current,
    );
    update();
    await vi.advanceTimersByTimeAsync(kTrayCoalesceMs);
    expect(console.warn).toHaveBeenCalledWith('tray update failed: no tray');
    current = model('in', 'b');
    update();
    await vi.advanceTimersByTimeAsync(kTrayCoalesceMs);
    expect(sent[1]).toEqual({ state: null, tooltip: 'b', entries: null });
  });
});

describe('tray actions', () => {
  it.each([
    ['mute', 'toggleMute'],
    ['deafen', 'toggleDeafen'],
    ['leave', 'leaveVoice'],
  ] as const)('%s calls the call control %s', (id, control) => {
    const calls: string[] = [];
    setCallControls({
      toggleMute: () => calls.push('toggleMute'),
      toggleDeafen: () => calls.push('toggleDeafen'),
      leaveVoice: () => calls.push('leaveVoice'),
    });
    handleTrayAction(id);
    expect(calls).toEqual([control]);
  });

  it.each([
    ['settings', 'app'],
    ['update', 'about'],
  ])('%s shows the window and opens the settings at %s', (id, section) => {
    useBackground.setState({ hidden: true });
    handleTrayAction(id);
    expect(useNavigationStore.getState().settingsSection).toBe(section);
    expect(useBackground.getState().hidden).toBe(false);
  });
});
