import { expect, it, vi } from 'vitest';
import { startOncePerPage } from './page_start';

it('starts each step once per page, in order, however often the main view mounts', () => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  const calls: string[] = [];
  const steps = [
    { name: 'updater', start: () => calls.push('updater') },
    {
      name: 'broken',
      start: () => {
        calls.push('broken');
        throw new Error('no shell');
      },
    },
    { name: 'mini', start: () => calls.push('mini') },
  ];
  startOncePerPage(steps);
  startOncePerPage(steps);
  startOncePerPage([...steps, { name: 'later', start: () => calls.push('later') }]);
  expect(calls).toEqual(['updater', 'broken', 'mini', 'later']);
  expect(console.warn).toHaveBeenCalledWith('starting broken: no shell');
});
