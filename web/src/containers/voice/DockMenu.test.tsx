// @vitest-environment happy-dom
// The dock's quick menus against the fake shell (standing in for the native engine): when a menu
// opens and closes, and what its device list offers and switches to.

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
let webDevices: Array<{ kind: string; deviceId: string; label: string }>;

async function setUp(inShell: boolean, stored: Partial<import('../../stores/voice').VoiceState> = {}) {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  localStorage.clear();
  vi.resetModules();
  const { FakeShell } = await import('../../shell/fake_shell');
  shell = new FakeShell({ inputDevices: ['Virtual Mic', 'USB Mic'], outputDevices: ['Speakers', 'Headphones'] });
  if (inShell) (window as unknown as { __MORVO__: unknown }).__MORVO__ = shell.bridgeFor('main');
  // Stands in for the web view's device list.
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: { enumerateDevices: () => Promise.resolve(webDevices) },
  });
  (await import('../../stores/language')).useLanguage.setState({ language: 'tr' });
  voice = await import('../../stores/voice');
  voice.useVoice.setState(stored);
  const { DockMenuContainer } = await import('./DockMenuContainer');
  const { DockNoticesContainer, DockSwitchesContainer } = await import('./VoiceContainers');
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
  await act(async () =>
    root.render(
      <>
        <DockNoticesContainer />
        <div className="dock-card">
          <DockMenuContainer />
          <DockSwitchesContainer />
        </div>
        <button type="button">outside</button>
      </>,
    ),
  );
}

beforeEach(() => {
  webDevices = [];
});

afterEach(() => {
  act(() => root.unmount());
  delete (window as unknown as { __MORVO__?: unknown }).__MORVO__;
  vi.restoreAllMocks();
});

const button = (label: string) =>
  [...host.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === label || b.textContent === label);
// Opening lists the devices, which settles a moment later.
const open = (label: string) => act(async () => button(label)!.click());
const menuTitle = () => host.querySelector('.dock-menu-title')?.textContent ?? null;
const items = () => [...host.querySelectorAll('.device-menu-item')].map((b) => b.textContent);
const checked = () => host.querySelector('.device-menu-item[aria-checked="true"]')?.textContent;
const last = (name: string) => shell.calls.filter((c) => c.name === name).at(-1)?.args;

describe('the dock menus', () => {
  it('open one at a time; the same button, Escape, a press outside the card or the settings close them', async () => {
    await setUp(true);
    await open('Mikrofon seçenekleri');
    expect(menuTitle()).toBe('Mikrofon');
    expect(button('Mikrofon seçenekleri')!.getAttribute('aria-expanded')).toBe('true');
    await open('Mikrofon seçenekleri');
    expect(menuTitle()).toBeNull();

    await open('Mikrofon seçenekleri');
    await open('Kulaklık seçenekleri');
    expect(menuTitle()).toBe('Kulaklık');
    expect(host.querySelectorAll('.dock-menu')).toHaveLength(1);

    // A press inside the card (a slider of the menu) keeps it; one outside closes it.
    const inside = host.querySelector('.dock-menu input[type=range]')!;
    act(() => void inside.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
    expect(menuTitle()).toBe('Kulaklık');
    act(() => void button('outside')!.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true })));
    expect(menuTitle()).toBeNull();

    await open('Kulaklık seçenekleri');
    act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })));
    expect(menuTitle()).toBeNull();

    const { useNavigationStore } = await import('../../stores/navigation');
    await open('Mikrofon seçenekleri');
    act(() => useNavigationStore.getState().showSettings('account'));
    expect(menuTitle()).toBeNull();

    // The menu's own link closes it and opens the voice settings.
    act(() => useNavigationStore.getState().showSettings(null));
    await open('Mikrofon seçenekleri');
    act(() => button('Ses ayarları')!.click());
    expect(menuTitle()).toBeNull();
    expect(useNavigationStore.getState().settingsSection).toBe('voice');
  });

  // "Aygıt seç" opens the menu of the notice's kind, also when that very menu is open already
  // (a toggle would close it) or the other one is.
  it.each([
    {
      kind: 'input' as const,
      previous: 'USB Mic',
      name: '',
      openBefore: 'Mikrofon seçenekleri',
      title: 'USB Mic bağlantısı koptu',
      text: null,
      menu: 'Mikrofon',
    },
    {
      kind: 'input' as const,
      previous: 'USB Mic',
      name: 'Virtual Mic',
      openBefore: 'Kulaklık seçenekleri',
      title: 'USB Mic bağlantısı koptu',
      text: 'Artık Virtual Mic dinleniyor.',
      menu: 'Mikrofon',
    },
    {
      kind: 'output' as const,
      previous: 'Headphones',
      name: 'Speakers',
      openBefore: null,
      title: 'Headphones bağlantısı koptu',
      text: 'Ses artık Speakers üzerinden çalıyor.',
      menu: 'Kulaklık',
    },
  ])('a lost $kind named "$name": the card, and "Aygıt seç" dismisses it and opens the $menu menu', async (c) => {
    await setUp(true);
    if (c.openBefore !== null) await open(c.openBefore);
    const notice = { kind: c.kind, previous: c.previous, name: c.name, lost: true, mutedForIt: false };
    act(() => voice.useVoice.setState({ deviceNotice: notice }));
    const card = host.querySelector('.device-notice')!;
    expect(card.querySelector('strong')!.textContent).toBe(c.title);
    expect(card.querySelector('p')?.textContent ?? null).toBe(c.text);

    act(() => button('Aygıt seç')!.click());
    expect(voice.useVoice.getState().deviceNotice).toBeNull();
    expect(host.querySelector('.device-notice')).toBeNull();
    expect(menuTitle()).toBe(c.menu);
  });

  it('native devices: an unplugged stored one stays first and checked; choosing moves the call', async () => {
    await setUp(true, { nativeMicDevice: 'Old Mic' });
    await standInForCallServices();
    await act(() => import('../../voice/call').then((c) => c.joinVoice('c1')));
    expect(voice.useVoice.getState().status).toBe('connected');

    await open('Mikrofon seçenekleri');
    await waitFor(() =>
      expect(items()).toEqual(['Sistem varsayılanı', '✓Old Mic (bağlı değil)', 'Virtual Mic', 'USB Mic']),
    );
    act(() => button('USB Mic')!.click());
    expect(voice.useVoice.getState().nativeMicDevice).toBe('USB Mic');
    expect(checked()).toBe('✓USB Mic');
    await waitFor(() => expect(last('voice_set_devices')).toEqual({ device: 'USB Mic', speaker: null }));
    act(() => button('Sistem varsayılanı')!.click());
    expect(voice.useVoice.getState().nativeMicDevice).toBeNull();
    await waitFor(() => expect(last('voice_set_devices')).toEqual({ device: null, speaker: null }));

    // On the native engine's own speaker the page's test sound would play elsewhere: not offered.
    await open('Kulaklık seçenekleri');
    await waitFor(() => expect(items()).toEqual(['✓Sistem varsayılanı', 'Speakers', 'Headphones']));
    expect(button('Deneme sesi çal')).toBeDefined();
    act(() => button('Headphones')!.click());
    expect(button('Deneme sesi çal')).toBeUndefined();
  });

  it('web devices: labelled ones besides "default", a hint for the rest, the default stored as "default"', async () => {
    webDevices = [
      { kind: 'audiooutput', deviceId: 'default', label: 'Default' },
      { kind: 'audiooutput', deviceId: 'hp', label: 'Headphones' },
      { kind: 'audiooutput', deviceId: 'x', label: '' },
      { kind: 'audioinput', deviceId: 'mic', label: 'Desk Mic' },
    ];
    await setUp(false, { speakerId: 'default' });
    await open('Kulaklık seçenekleri');
    await waitFor(() => expect(items()).toEqual(['✓Sistem varsayılanı', 'Headphones']));
    expect(host.textContent).toContain('Diğer cihazlar bir ses kanalına girince listelenir.');
    act(() => button('Headphones')!.click());
    expect(voice.useVoice.getState().speakerId).toBe('hp');
    // The list takes no other choice while a switch is in progress.
    expect(button('Sistem varsayılanı')!.disabled).toBe(true);
    await waitFor(() => expect(button('Sistem varsayılanı')!.disabled).toBe(false));
    act(() => button('Sistem varsayılanı')!.click());
    expect(voice.useVoice.getState().speakerId).toBe('default');

    await open('Mikrofon seçenekleri');
    await waitFor(() => expect(items()).toEqual(['✓Sistem varsayılanı', 'Desk Mic']));
    expect(host.textContent).not.toContain('Diğer cihazlar');
  });
});
