// An action the service carried out is never reported as a failure because the reload after it
// failed: the screen would keep its field filled or its dialog open, and a second press would do
// the action twice. The action's own failure still reaches the caller.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../services/api';
import { useNavigationStore } from '../../stores/navigation';
import { friendActions } from '../people/HomeContainers';
import {
  createChannel,
  deleteChannel,
  deleteServer,
  leaveServer,
  regenerateInvite,
  renameChannel,
  renameServer,
} from './actions';

type ApiName = keyof typeof api;

const cases: Array<[string, ApiName, ApiName, () => Promise<unknown>]> = [
  ['create a channel', 'createChannel', 'listChannels', () => createChannel('s1', 'genel', 'text')],
  ['rename a channel', 'renameChannel', 'listChannels', () => renameChannel('c1', 'sohbet')],
  ['delete a channel', 'deleteChannel', 'listChannels', () => deleteChannel('c1')],
  ['rename a server', 'renameServer', 'listServers', () => renameServer('s1', 'Ev')],
  ['new invite', 'regenerateInvite', 'listServers', () => regenerateInvite('s1')],
  ['delete a server', 'deleteServer', 'listServers', () => deleteServer('s1')],
  ['leave a server', 'removeMember', 'listServers', () => leaveServer('s1', 'u1')],
  ['accept a friend', 'acceptFriend', 'listFriends', () => friendActions.accept('u2')],
  ['block someone', 'blockUser', 'listFriends', () => friendActions.block('u2')],
  ['send a friend request', 'sendFriendRequest', 'listFriends', () => friendActions.request('bob')],
];

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  useNavigationStore.getState().selectServer('s1');
});
afterEach(() => vi.restoreAllMocks());

describe('an action followed by a reload', () => {
  it.each(cases)('%s: succeeds although the reload fails', async (_name, action, reload, run) => {
    const done = vi.spyOn(api, action).mockResolvedValue(undefined as never);
    vi.spyOn(api, reload).mockRejectedValue(new Error('network down'));
    await expect(run()).resolves.not.toThrow();
    expect(done).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/^reloading .*: network down$/));
  });

  it.each(cases)('%s: its own failure reaches the caller and nothing reloads', async (_name, action, reload, run) => {
    vi.spyOn(api, action).mockRejectedValue(new Error('Yetkin yok'));
    const reloaded = vi.spyOn(api, reload).mockResolvedValue([] as never);
    await expect(run()).rejects.toThrow('Yetkin yok');
    expect(reloaded).not.toHaveBeenCalled();
  });
});
