// @vitest-environment happy-dom
// The share dialog's choose button follows the allowance, the picker's tabs and choice, and the
// owner's usage figures.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ScreenQuota } from '../../services/records';
import { useLanguage } from '../../stores/language';
import { formatGigabytes, ScreenPicker, ScreenShareDialog, ScreenUsageView } from './ScreenViews';

const quota = (patch: Partial<ScreenQuota> = {}): ScreenQuota => ({
  limitMinutes: 120,
  usedBytes: 12.5 * 1024 ** 3,
  budgetBytes: 50 * 1024 ** 3,
  watchSecondsLeft: 7300,
  sharers: [],
  resetsAt: '2027-01-01T00:00:00.000Z',
  ...patch,
});

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  useLanguage.setState({ language: 'tr' });
  document.body.replaceChildren();
});

async function render(node: React.ReactNode): Promise<HTMLElement> {
  const host = document.createElement('div');
  document.body.append(host);
  await act(async () => createRoot(host).render(node));
  return host;
}

const button = (host: HTMLElement, text: string) =>
  [...host.querySelectorAll('button')].find((b) => b.textContent === text)!;

describe('the share dialog', () => {
  it.each([
    ['no allowance loaded yet', null, true, '…'],
    ['the month used up', quota({ watchSecondsLeft: 0 }), true, '%75'],
    ['room left', quota(), false, '%75'],
  ])('"Ekran seç" and the allowance shown with %s', async (_name, loaded, disabled, left) => {
    const host = await render(
      <ScreenShareDialog
        quota={loaded}
        soundAvailable
        shareSound
        onShareSound={() => undefined}
        onChoose={() => undefined}
        onClose={() => undefined}
      />,
    );
    expect(button(document.body, 'Ekran seç').disabled).toBe(disabled);
    expect(document.body.textContent).toContain(left);
    const usedUp = 'Bu sunucunun bu ayki yayın hakkı bitti. Sesli konuşma etkilenmez.';
    expect(document.body.textContent!.includes(usedUp)).toBe(loaded?.watchSecondsLeft === 0);
    host.remove();
  });
});

describe('the picker', () => {
  it('shows windows first, a tab change drops the choice, "Paylaş" picks the chosen source', async () => {
    const onPick = vi.fn();
    const sources = [
      { kind: 'window' as const, id: 1, title: '<b>Editor</b>', game: true },
      { kind: 'screen' as const, id: 2, title: 'Screen 1', game: false },
    ];
    await render(<ScreenPicker picker={{ state: 'list', sources }} onPick={onPick} onClose={() => undefined} />);
    const body = document.body;
    expect([...body.querySelectorAll('[role=option]')].map((o) => o.getAttribute('title'))).toEqual(['<b>Editor</b>']);
    expect(body.querySelector('b')).toBeNull();
    expect(body.textContent).toContain('Önizleme yok');
    expect(body.textContent).toContain('Oyun');
    expect(button(body, 'Paylaş').disabled).toBe(true);
    await act(async () => body.querySelector<HTMLElement>('[role=option]')!.click());
    expect(button(body, 'Paylaş').disabled).toBe(false);
    await act(async () => button(body, 'Ekranlar').click());
    expect(button(body, 'Paylaş').disabled).toBe(true);
    await act(async () => body.querySelector<HTMLElement>('[role=option]')!.click());
    await act(async () => button(body, 'Paylaş').click());
    expect(onPick).toHaveBeenCalledWith(sources[1]);
  });
});

describe('the usage figures', () => {
  it.each([
    [0, '0'],
    [1.5 * 1024 ** 3, '1,5'],
    [50e9, '46,6'],
  ])('%i bytes read as %s GB', (bytes, text) => {
    expect(formatGigabytes(bytes)).toBe(text);
  });

  it('shows the hours left rounded down, who shared or "kimse", and the reset day', async () => {
    const host = await render(<ScreenUsageView quota={quota()} dateLocale="tr-TR" />);
    expect(host.textContent).toContain('12,5 / 50 GB kullanıldı');
    expect(host.textContent).toContain('yaklaşık 2 saat izleme');
    expect(host.textContent).toContain('kimse');
    expect(host.textContent).toContain('1 Ocak');
    const shared = await render(<ScreenUsageView quota={quota({ sharers: ['Ada', 'Bob'] })} dateLocale="tr-TR" />);
    expect(shared.textContent).toContain('Ada, Bob');
  });
});
