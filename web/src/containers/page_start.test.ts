import { beforeEach, expect, it, vi } from 'vitest';

beforeEach(() => {
  vi.resetModules();
});

it('starts each registered step once per page, in the fixed order, however often the main view mounts', async () => {
  const { registerPageStart, startPageServices } = await import('./page_start');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const calls: string[] = [];
  registerPageStart('miniWindow', () => calls.push('mini'));
  registerPageStart('background', () => {
    calls.push('background');
    throw new Error('no shell');
  });
  registerPageStart('updater', () => calls.push('updater'));
  startPageServices();
  startPageServices();
  registerPageStart('screenShare', () => calls.push('screen'));
  registerPageStart('updater', () => calls.push('updater again'));
  startPageServices();
  expect(calls).toEqual(['updater', 'background', 'mini', 'screen']);
  expect(console.warn).toHaveBeenCalledWith('starting background: no shell');
});
