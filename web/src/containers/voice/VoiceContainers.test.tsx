// @vitest-environment happy-dom
// The voice bar against the fake shell (standing in for the desktop shell's windows): its
// switch brings back a mini window closed during a call, and closes it again.

import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FakeShell } from '../../shell/fake_shell';
import { waitFor } from '../../test/wait';

const kOpenLabel = 'Mini pencere: oyunun üstünde kim konuşuyor';
const kCloseLabel = 'Mini pencereyi kapat';

let shell: FakeShell;
let root: Root | null = null;
let host: HTMLDivElement;

async function renderBar(inShell: boolean) {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  localStorage.clear();
  vi.resetModules();
  const { FakeShell } = await import('../../shell/fake_shell');
  shell = new FakeShell();
  if (inShell) (window as unknown as { __MORVO__: unknown }).__MORVO__ = shell.bridgeFor('main');
  (await import('../../stores/language')).useLanguage.setState({ language: 'tr' });
  const { useVoice } = await import('../../stores/voice');
  useVoice.setState({ status: 'connected', channelId: 'v1' });
  const { VoiceBarContainer } = await import('./VoiceContainers');
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
  await act(async () => root!.render(<VoiceBarContainer />));
  return { prefs: (await import('../../stores/prefs')).usePrefs };
}

afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  delete (window as unknown as { __MORVO__?: unknown }).__MORVO__;
});

const miniSwitch = () => host.querySelector<HTMLButtonElement>('.voice-bar .voice-mini');

describe('the mini window switch of the voice bar', () => {
  it('opens the mini window during a call and closes it again, turning the preference off', async () => {
    const { prefs } = await renderBar(true);
    expect(miniSwitch()?.getAttribute('aria-label')).toBe(kOpenLabel);
    expect(miniSwitch()?.title).toBe(kOpenLabel);
    await act(async () => miniSwitch()!.click());
    await waitFor(() => expect(shell.windows.has('mini')).toBe(true));
    expect(miniSwitch()?.getAttribute('aria-label')).toBe(kCloseLabel);
    expect(miniSwitch()?.getAttribute('aria-pressed')).toBe('true');
    expect(prefs.getState().miniWindow).toBe(true);

    await act(async () => miniSwitch()!.click());
    await waitFor(() => expect(shell.windows.has('mini')).toBe(false));
    expect(miniSwitch()?.title).toBe(kOpenLabel);
    expect(prefs.getState().miniWindow).toBe(false);

    // Closed from the mini window itself (its own button): the bar brings it back.
    await act(async () => miniSwitch()!.click());
    await waitFor(() => expect(shell.windows.has('mini')).toBe(true));
    const { closeMiniWindow } = await import('../../services/mini_window');
    await act(async () => closeMiniWindow(true));
    await waitFor(() => expect(shell.windows.has('mini')).toBe(false));
    await act(async () => miniSwitch()!.click());
    await waitFor(() => expect(shell.windows.has('mini')).toBe(true));
  });

  it('is not offered in a plain browser, where there is no mini window', async () => {
    await renderBar(false);
    expect(host.querySelector('.voice-bar')).not.toBeNull();
    expect(miniSwitch()).toBeNull();
  });
});
