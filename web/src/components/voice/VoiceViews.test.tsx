// @vitest-environment happy-dom
// The voice stage asks for a click when the web view holds the call's sound back.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useLanguage } from '../../stores/language';
import { VoiceStage, type VoiceStageProps } from './VoiceViews';

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  useLanguage.setState({ language: 'tr' });
  document.body.replaceChildren();
});

async function render(props: Partial<VoiceStageProps>): Promise<HTMLElement> {
  const host = document.createElement('div');
  document.body.append(host);
  const all: VoiceStageProps = {
    status: 'connected',
    channelName: 'Sohbet',
    participants: [],
    volumes: {},
    error: null,
    muted: false,
    deafened: false,
    inputMode: 'voice',
    pttKeyLabel: null,
    pttHeld: false,
    onClearError: () => undefined,
    onVolume: () => undefined,
    onToggleMute: () => undefined,
    onToggleDeafen: () => undefined,
    onLeave: () => undefined,
    ...props,
  };
  await act(async () => createRoot(host).render(<VoiceStage {...all} />));
  return host;
}

const unlockButton = (host: HTMLElement) =>
  [...host.querySelectorAll('button')].find((b) => b.textContent === 'Sesi açmak için tıkla');

describe('the sound-unlock button of the stage', () => {
  it.each([
    ['in a call with the sound held back', 'connected', true, true],
    ['reconnecting with the sound held back', 'reconnecting', true, true],
    ['in a call with the sound playing', 'connected', false, false],
    ['while connecting', 'connecting', true, false],
  ])('%s: shown %s', async (_name, status, needsAudioUnlock, shown) => {
    const host = await render({ status, needsAudioUnlock });
    expect(unlockButton(host) !== undefined).toBe(shown);
  });

  it('runs the unlock on a click', async () => {
    const onUnlockAudio = vi.fn();
    const host = await render({ needsAudioUnlock: true, onUnlockAudio });
    await act(async () => unlockButton(host)!.click());
    expect(onUnlockAudio).toHaveBeenCalledTimes(1);
  });
});
