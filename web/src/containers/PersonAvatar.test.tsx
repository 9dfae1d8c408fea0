// @vitest-environment happy-dom
// Which picture requests a person's avatar makes as their known version changes (the service
// stands in as a spy on fetchAvatar).

import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { api } from '../services/api';
import { usePeopleStore } from '../stores/people';
import { resetStores } from '../test/stores';
import { PersonAvatar } from './PersonAvatar';

let fetches: Array<[string, number]>;

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  resetStores();
  fetches = [];
  vi.spyOn(api, 'fetchAvatar').mockImplementation(async (userId, version) => {
    fetches.push([userId, version]);
    return new Blob([`${userId}:${version}`]);
  });
  let next = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:picture-${++next}`);
});

afterEach(() => vi.restoreAllMocks());

async function setVersion(userId: string, version: number) {
  await act(async () => usePeopleStore.getState().noteAvatars([{ id: userId, avatar_version: version }]));
}

it('asks for nothing at version 0 and once per new version, and shows the picture of the current one', async () => {
  const host = document.createElement('div');
  const root = createRoot(host);
  await act(async () => root.render(<PersonAvatar userId="u-ada" name="ada" />));
  expect(fetches).toEqual([]);
  expect(host.textContent).toBe('A');
  expect(host.querySelector('img')).toBeNull();

  await setVersion('u-ada', 3);
  expect(fetches).toEqual([['u-ada', 3]]);
  expect(host.querySelector('img')?.getAttribute('src')).toBe('blob:picture-1');

  // Another person's change and a second avatar of the same version make no request.
  await setVersion('u-bob', 5);
  await act(async () =>
    root.render(
      <>
        <PersonAvatar userId="u-ada" name="ada" />
        <PersonAvatar userId="u-ada" name="ada" size="xl" />
      </>,
    ),
  );
  expect(fetches).toEqual([['u-ada', 3]]);

  await setVersion('u-ada', 4);
  expect(fetches).toEqual([
    ['u-ada', 3],
    ['u-ada', 4],
  ]);
  await act(async () => root.unmount());
});

it('never shows a kept picture for a version given again after the picture was removed', async () => {
  const host = document.createElement('div');
  const root = createRoot(host);
  await act(async () => root.render(<PersonAvatar userId="u-cem" name="cem" />));
  await setVersion('u-cem', 1);
  expect(host.querySelector('img')?.getAttribute('src')).toBe('blob:picture-1');
  await setVersion('u-cem', 0);
  expect(host.querySelector('img')).toBeNull();
  // While the picture given the old number loads, the letter shows.
  let deliver!: (blob: Blob) => void;
  vi.mocked(api.fetchAvatar).mockImplementationOnce((userId, version) => {
    fetches.push([userId, version]);
    return new Promise<Blob>((resolve) => (deliver = resolve));
  });
  await setVersion('u-cem', 1);
  expect(host.querySelector('img')).toBeNull();
  expect(host.textContent).toBe('C');
  await act(async () => deliver(new Blob(['new'])));
  expect(fetches).toEqual([
    ['u-cem', 1],
    ['u-cem', 1],
  ]);
  expect(host.querySelector('img')?.getAttribute('src')).toBe('blob:picture-2');
  await act(async () => root.unmount());
});
