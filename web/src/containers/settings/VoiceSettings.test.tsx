// @vitest-environment happy-dom
// The voice section against the fake shell (standing in for the native engine) during a call:
// what each control stores and what reaches the running call.

import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeShell } from '../../shell/fake_shell';
import { standInForCallServices } from '../../test/call_services';
import { waitFor } from '../../test/wait';

type Voice = typeof import('../../stores/voice');

let shell: FakeShell;
let voice: Voice;
let root: Root;
let host: HTMLDivElement;

beforeEach(async () => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  localStorage.clear();
  vi.resetModules();
  const { FakeShell } = await import('../../shell/fake_shell');
  shell = new FakeShell({ inputDevices: ['Virtual Mic', 'USB Mic'], outputDevices: ['Speakers', 'Headphones'] });
  (window as unknown as { __MORVO__: unknown }).__MORVO__ = shell.bridgeFor('main');
  // Stands in for the web view's device list, which this page has none of.
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { enumerateDevices: () => Promise.resolve([]) },
  });
  await standInForCallServices();
  voice = await import('../../stores/voice');
  await (await import('../../voice/call')).joinVoice('c1');
  expect(voice.useVoice.getState().status).toBe('connected');
  const { VoiceSettings } = await import('./VoiceSettings');
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
  await act(async () => root.render(<VoiceSettings />));
});

afterEach(() => {
  act(() => root.unmount());
  delete (window as unknown as { __MORVO__?: unknown }).__MORVO__;
  vi.restoreAllMocks();
});

const last = (name: string) => shell.calls.filter((c) => c.name === name).at(-1)?.args;

function selectByLabel(label: string): HTMLSelectElement {
  const field = [...host.querySelectorAll('label.field')].find((l) => l.textContent?.startsWith(label));
  return field!.querySelector('select')!;
}

function change(input: HTMLInputElement | HTMLSelectElement, value: string): void {
  const proto = input instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event(input instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
}

const button = (text: string) =>
  [...host.querySelectorAll('button')].find(
    (b) => b.textContent === text || b.querySelector('.switch-label')?.textContent === text,
  )!;

describe('the voice section in a native call', () => {
  it('lists the native devices and a choice moves the call to it', async () => {
    await waitFor(() => expect(selectByLabel('Hoparlör').options).toHaveLength(3));
    expect([...selectByLabel('Mikrofon').options].map((o) => o.text)).toEqual([
      'Sistem varsayılanı',
      'Virtual Mic',
      'USB Mic',
    ]);
    act(() => change(selectByLabel('Hoparlör'), 'Headphones'));
    expect(voice.useVoice.getState().nativeSpeakerDevice).toBe('Headphones');
    await waitFor(() => expect(last('voice_set_devices')).toEqual({ device: null, speaker: 'Headphones' }));
    act(() => change(selectByLabel('Mikrofon'), 'USB Mic'));
    await waitFor(() => expect(last('voice_set_devices')).toEqual({ device: 'USB Mic', speaker: 'Headphones' }));
    act(() => change(selectByLabel('Hoparlör'), ''));
    expect(voice.useVoice.getState().nativeSpeakerDevice).toBeNull();
  });

  it('the gate: manual mode shows the slider; its left end stores "off" and the call gets it', async () => {
    expect(host.textContent).toContain('Otomatik');
    act(() => (host.querySelector('input[type=checkbox]') as HTMLInputElement).click());
    expect(voice.useVoice.getState().gateAuto).toBe(false);
    const slider = host.querySelector('input[type=range][min="-80"]') as HTMLInputElement;
    act(() => change(slider, '-42'));
    await waitFor(() => expect(last('voice_set_input')).toEqual({ gain: 1, gateDb: -42 }));
    expect(host.querySelector('.level-meter-line')).not.toBeNull();
    act(() => change(slider, '-80'));
    expect(voice.useVoice.getState().gateThresholdDb).toBe(-100);
    await waitFor(() => expect(last('voice_set_input')).toEqual({ gain: 1, gateDb: -100 }));
    expect(host.textContent).toContain('Kapalı');
    expect(host.querySelector('.level-meter-line')).toBeNull();
  });

  it('levels, trimming and input mode go to the call; push-to-talk asks for its key', async () => {
    const level = (label: string) =>
      [...host.querySelectorAll('label.field')]
        .find((l) => l.textContent?.startsWith(label))!
        .querySelector('input') as HTMLInputElement;
    act(() => change(level('Çıkış düzeyi'), '2'));
    expect(host.textContent).toContain('%200');
    await waitFor(() => expect(last('voice_set_output')).toEqual({ gain: 1 }));
    act(() => change(level('Soundboard düzeyi'), '0.25'));
    await waitFor(() => expect(last('voice_set_sound_volume')).toEqual({ volume: 0.25 }));
    act(() => button('Biriken gecikmeyi kıs').click());
    await waitFor(() => expect(last('voice_set_trim')).toEqual({ enabled: false }));

    act(() => button('Bas-konuş').click());
    expect(voice.useVoice.getState().inputMode).toBe('ptt');
    await waitFor(() => expect(last('voice_set_mic')).toEqual({ enabled: false }));
    act(() => button('Tuş seç').click());
    act(() => window.dispatchEvent(new KeyboardEvent('keydown', { code: 'F8', bubbles: true })));
    expect(voice.useVoice.getState().pttKey).toBe('F8');
    act(() => button('F8').click());
    act(() => window.dispatchEvent(new KeyboardEvent('keydown', { code: 'Escape', bubbles: true })));
    expect(voice.useVoice.getState().pttKey).toBe('F8');
  });

  it('"Mikrofonu dene" is not offered during a call; the enhanced mode rejoins with it and says what runs instead', async () => {
    expect(button('Mikrofonu dene')).toBeUndefined();
    const pick = (mode: string, suppression: string) =>
      act(async () => {
        button(mode).click();
        await waitFor(() => expect(last('voice_connect')).toMatchObject({ suppression }));
        await waitFor(() => expect(voice.useVoice.getState().status).toBe('connected'));
      });
    await pick('Standart', 'standard');
    expect(host.textContent).not.toContain('RNNoise');
    await pick('Gelişmiş', 'enhanced');
    expect(host.textContent).toContain('RNNoise');
  });

  it('a control whose setter fails later writes its text to the error line', async () => {
    const { voiceSetters } = await import('../../voice/call');
    vi.spyOn(voiceSetters, 'setNoiseMode').mockRejectedValue(new Error('Could not start audio source'));
    vi.spyOn(voiceSetters, 'setEchoCancellation').mockRejectedValue(new Error('Could not start audio source'));
    const alert = () => host.querySelector('[role=alert]')?.textContent;
    await act(async () => button('Standart').click());
    await waitFor(() => expect(alert()).toBe('Gürültü bastırma değiştirilemedi.'));
    await act(async () => button('Yankı engelleme').click());
    await waitFor(() => expect(alert()).toBe('Yankı engelleme değiştirilemedi.'));
  });
});
