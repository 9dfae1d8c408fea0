// @vitest-environment happy-dom
// The soundboard panel with the service's REST calls and the native player stood in for.

import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../services/api';
import { useLanguage } from '../../stores/language';
import { useNavigationStore } from '../../stores/navigation';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { checkClipFile, playSoundboard } from '../../voice/soundboard';
import { SoundboardButtonContainer } from './SoundboardContainer';

// Stands in for the native player, and for the page's decoder as one that cannot read the bytes
// it is given (this page has no audio context); the checks before it are the real ones.
vi.mock('../../voice/soundboard', async (original) => {
  const real = await original<typeof import('../../voice/soundboard')>();
  return {
    ...real,
    playSoundboard: vi.fn(),
    checkClipFile: vi.fn((file: File) => real.checkClipFile(file, () => Promise.reject(new Error('EncodingError')))),
  };
});

let root: Root;
let host: HTMLDivElement;

beforeEach(async () => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  useLanguage.setState({ language: 'tr' });
  useSessionStore.setState({
    user: { id: 'me', username: 'me', display_name: 'Me', two_factor_enabled: false, is_admin: false },
  });
  useNavigationStore.getState().selectServer('s1');
  useServersStore.setState({
    servers: [{ id: 's1', name: 'Oyun', owner_id: 'boss', invite_code: 'x' }],
    sounds: [
      { id: 'a', name: 'airhorn', created_by: 'me' },
      { id: 'b', name: 'bell', created_by: 'other' },
    ],
  });
  vi.spyOn(api, 'listSounds').mockResolvedValue([]);
  host = document.createElement('div');
  document.body.replaceChildren(host);
  root = createRoot(host);
  await act(async () => root.render(<SoundboardButtonContainer />));
  await act(async () => host.querySelector<HTMLButtonElement>('.soundboard-button')!.click());
});

afterEach(() => {
  act(() => root.unmount());
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const text = () => host.textContent ?? '';
const labelled = (label: string) => host.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`);
const clipButton = (name: string) =>
  [...host.querySelectorAll<HTMLButtonElement>('.soundboard-play')].find((b) => b.textContent?.includes(name))!;

async function choose(file: File): Promise<void> {
  const input = host.querySelector<HTMLInputElement>('input[type=file]')!;
  Object.defineProperty(input, 'files', { configurable: true, value: [file] });
  await act(async () => {
    input.dispatchEvent(new Event('change', { bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

describe('the soundboard panel', () => {
  it('shows the server, the count, a search, and delete only on what the user may delete', async () => {
    expect(text()).toContain('Oyun');
    expect(text()).toContain('2 ses');
    expect(labelled('airhorn sesini sil')).not.toBeNull();
    expect(labelled('bell sesini sil')).toBeNull();
    expect(labelled('bell sesini yalnızca ben duyayım')).not.toBeNull();
    const search = host.querySelector<HTMLInputElement>('input[type=search]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(search, '  BEL ');
      search.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(text()).toContain('1 / 2 ses');
    expect(clipButton('airhorn')).toBeUndefined();
  });

  it('while a clip plays the others are held with a hint, and free again when it ends', async () => {
    vi.useFakeTimers();
    vi.mocked(playSoundboard).mockResolvedValueOnce(1.5);
    await act(async () => clipButton('airhorn').click());
    expect(clipButton('bell').disabled).toBe(true);
    expect(clipButton('bell').title).toBe('Çalan ses bitince basabilirsin');
    await act(async () => vi.advanceTimersByTime(1500));
    expect(clipButton('bell').disabled).toBe(false);
  });

  it('a refused play marks nothing; a failed one shows its message', async () => {
    vi.mocked(playSoundboard).mockResolvedValueOnce(0);
    await act(async () => clipButton('airhorn').click());
    expect(clipButton('bell').disabled).toBe(false);
    vi.mocked(playSoundboard).mockRejectedValueOnce(new Error('soundboard stopped'));
    await act(async () => clipButton('airhorn').click());
    expect(host.querySelector('[role=alert]')?.textContent).toBe('soundboard stopped');
  });

  it.each([
    ['a file over 1 MB', new File([new Uint8Array(1048577)], 'big.mp3'), 'Dosya çok büyük (en fazla 1 MB).'],
    ['a file that is not audio', new File(['not a sound'], 'notes.mp3'), 'Bu dosya ses olarak açılamadı.'],
  ])('%s is refused before anything is sent', async (_name, file, message) => {
    const upload = vi.spyOn(api, 'uploadSound').mockResolvedValue(undefined);
    await choose(file);
    expect(host.querySelector('[role=alert]')?.textContent).toBe(message);
    expect(upload).not.toHaveBeenCalled();
  });

  it('a good file uploads under its name and the list is loaded again', async () => {
    vi.mocked(checkClipFile).mockResolvedValueOnce(undefined);
    const upload = vi.spyOn(api, 'uploadSound').mockResolvedValue(undefined);
    const list = vi.spyOn(api, 'listSounds').mockResolvedValue([{ id: 'c', name: 'drum.loop', created_by: 'me' }]);
    await choose(new File(['x'], 'drum.loop.mp3'));
    expect(upload).toHaveBeenCalledWith('s1', 'drum.loop', expect.any(File));
    expect(list).toHaveBeenCalledWith('s1');
    expect(text()).toContain('1 ses');
  });

  it('the tile holds only play; delete sits apart and acts on a second press within 3 s', async () => {
    vi.useFakeTimers();
    vi.mocked(playSoundboard).mockResolvedValue(0);
    const remove = vi.spyOn(api, 'deleteSound').mockResolvedValue(undefined);
    const tile = clipButton('airhorn');
    expect(tile.contains(labelled('airhorn sesini sil'))).toBe(false);
    await act(async () => tile.click());
    expect(playSoundboard).toHaveBeenCalledWith('a');

    await act(async () => labelled('airhorn sesini sil')!.click());
    expect(remove).not.toHaveBeenCalled();
    const armed = host.querySelector<HTMLButtonElement>('.soundboard-delete')!;
    expect(armed.textContent).toBe('Emin misin?');
    await act(async () => vi.advanceTimersByTime(3001));
    expect(labelled('airhorn sesini sil')).not.toBeNull();

    await act(async () => labelled('airhorn sesini sil')!.click());
    await act(async () => host.querySelector<HTMLButtonElement>('.soundboard-delete')!.click());
    expect(remove).toHaveBeenCalledWith('a');
  });
});
