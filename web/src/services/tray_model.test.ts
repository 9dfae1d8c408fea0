import { describe, expect, it } from 'vitest';
import type { ServerChannel } from './records';
import { createTraySender, trayMenuState, type TrayVoice } from './tray_model';
import { setLanguage } from '../stores/language';

const lobby: ServerChannel = { id: 'v1', server_id: 's1', name: 'Lobby', type: 'voice', members: [], screen: null };
const me = { id: 'u1', name: 'Ada', isLocal: true, muted: false, speaking: false };
const bob = { id: 'u2', name: 'Bob', isLocal: false, muted: false, speaking: true };

function voice(patch: Partial<TrayVoice>): TrayVoice {
  return {
    status: 'connected',
    channelId: 'v1',
    muted: false,
    serverMuted: false,
    deafened: false,
    participants: [me, bob],
    ...patch,
  };
}

describe('tray model', () => {
  setLanguage('tr');
  it.each([
    ['idle', { status: 'idle', channelId: null }, 'idle', 'Morvo'],
    ['deafened wins over muted', { deafened: true, muted: true }, 'deafened', 'Morvo · Lobby · ses ve mikrofon kapalı'],
    ['server-muted', { serverMuted: true }, 'muted', 'Morvo · Lobby · mikrofon kapalı'],
    ['speaking', { participants: [{ ...me, speaking: true }] }, 'speaking', 'Morvo · Lobby · sesin gidiyor'],
    ['someone else speaking', {}, 'in', 'Morvo · Lobby'],
    ['channel not in the list', { channelId: 'gone' }, 'in', 'Morvo · Ses kanalı'],
  ] as const)('%s', (_name, patch, state, tooltip) => {
    const model = trayMenuState(voice(patch as Partial<TrayVoice>), [lobby]);
    expect(model.state).toBe(state);
    expect(model.tooltip).toBe(tooltip);
  });

  it('lists the call entries only in a call, with mute disabled by a server mute and both checked when deafened', () => {
    expect(trayMenuState(voice({ status: 'idle' }), [lobby]).entries.map((e) => e.id)).toEqual([
      'open',
      '',
      'update',
      'settings',
      '',
      'quit',
    ]);
    const deafened = trayMenuState(voice({ deafened: true, serverMuted: true }), [lobby]).entries;
    expect(deafened.map((e) => e.id)).toEqual([
      'open',
      '',
      'channel',
      'mute',
      'deafen',
      'leave',
      '',
      'update',
      'settings',
      '',
      'quit',
    ]);
    expect(deafened.find((e) => e.id === 'channel')).toEqual({
      id: 'channel',
      label: 'Lobby · 2 kişi',
      enabled: false,
    });
    expect(deafened.find((e) => e.id === 'mute')).toMatchObject({ enabled: false, checked: true });
    expect(deafened.find((e) => e.id === 'deafen')).toMatchObject({ checked: true });
  });

  it('sends everything first, then only the fields that changed, and nothing when nothing did', () => {
    const diff = createTraySender();
    const first = trayMenuState(voice({}), [lobby]);
    expect(diff(first)).toEqual({ state: 'in', tooltip: 'Morvo · Lobby', entries: first.entries });
    expect(diff(trayMenuState(voice({}), [lobby]))).toBeNull();
    const muted = trayMenuState(voice({ muted: true }), [lobby]);
    expect(diff(muted)).toEqual({ state: 'muted', tooltip: 'Morvo · Lobby · mikrofon kapalı', entries: muted.entries });
    setLanguage('en');
    const english = trayMenuState(voice({ muted: true }), [lobby]);
    setLanguage('tr');
    const sent = diff(english);
    expect(sent?.state).toBeNull();
    expect(sent?.tooltip).toBe('Morvo · Lobby · microphone off');
    expect(sent?.entries?.[0]).toEqual({ id: 'open', label: 'Open Morvo' });
  });
});
