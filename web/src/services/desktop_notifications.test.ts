import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../stores/language';
import { defaultPrefs, usePrefs } from '../stores/prefs';
import { useSessionStore } from '../stores/session';
import { defaultVoiceLive, useVoice } from '../stores/voice';
import { FakeShell } from '../shell/fake_shell';
import { ShellOp } from '../shell/protocol';
import {
  clipNoticeBody,
  createVoiceJoinWatcher,
  deviceNoticeText,
  messageNotice,
  type DesktopNotice,
} from './desktop_notifications';
import type { ChannelMember, Message, ServerChannel } from './records';

const me = { id: 'u1', username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false };

function voiceChannel(id: string, name: string, members: string[]): ServerChannel {
  const list: ChannelMember[] = members.map((m) => ({
    id: m,
    name: m === 'u1' ? 'Ada' : `<b>${m}</b>`,
    serverMuted: false,
  }));
  return { id, server_id: 's1', name, type: 'voice', members: list, screen: null };
}

const channels = [
  { id: 'c1', server_id: 's1', name: 'genel', type: 'text', members: [], screen: null },
] as ServerChannel[];

function msg(channel: string, content = 'selam'): Message {
  return {
    id: 'm1',
    channel_id: channel,
    user_id: 'u2',
    author_name: 'Bob',
    content,
    created_at: '2026-01-01T00:00:30.000Z',
    edited_at: null,
  };
}

beforeEach(() => {
  setLanguage('tr');
  usePrefs.setState({ ...defaultPrefs, desktopJoins: true });
  useVoice.setState({ ...defaultVoiceLive });
  useSessionStore.setState({ user: me });
});

describe('messageNotice', () => {
  it.each([
    ['a channel of the current server', 'c1', 's1', 'Bob · #genel'],
    ['a direct message', 'dm:u2', 'home', 'Bob · direkt mesaj'],
    ['a channel of another server', 'c9', 's2', 'Bob'],
  ])('%s', (_name, channel, key, title) => {
    expect(messageNotice(msg(channel), channels, key)).toEqual({ title, body: 'selam' });
  });
});

describe('clipNoticeBody', () => {
  const a = (n: number) => 'a'.repeat(n);
  const smile = '😀'; // two UTF-16 units, one character
  it.each([
    ['140 characters stay', a(140), a(140)],
    ['141 characters become 140 and an ellipsis', a(141), `${a(140)}…`],
    ['140 characters of 141 UTF-16 units stay whole', a(139) + smile, a(139) + smile],
    ['the cut keeps an emoji at the edge whole', a(139) + smile + 'b', `${a(139)}${smile}…`],
    ['141 emoji become 140 and an ellipsis', smile.repeat(141), `${smile.repeat(140)}…`],
  ])('%s', (_name, text, clipped) => {
    expect(clipNoticeBody(text)).toBe(clipped);
    // No half of a surrogate pair is left behind.
    expect(encodeURIComponent(clipNoticeBody(text))).toBe(encodeURIComponent(clipped));
  });
});

describe('voice channel entries', () => {
  function watcher() {
    const sent: DesktopNotice[] = [];
    return { sent, see: createVoiceJoinWatcher((n) => sent.push(n)) };
  }

  it('announces one entry per change, naming the first newcomer of the first channel, never the user', () => {
    const { sent, see } = watcher();
    see([voiceChannel('v1', 'Lobi', []), voiceChannel('v2', 'Oyun', [])]);
    expect(sent).toEqual([]);
    see([voiceChannel('v1', 'Lobi', ['u1']), voiceChannel('v2', 'Oyun', ['u2', 'u3'])]);
    expect(sent).toEqual([{ title: '<b>u2</b> Oyun kanalına girdi', body: 'Kanalda 2 kişi var.' }]);
  });

  it('takes a new server’s channels in without announcing who is already there', () => {
    const { sent, see } = watcher();
    see([voiceChannel('v1', 'Lobi', [])]);
    see([voiceChannel('w1', 'Başka', ['u2', 'u3'])]);
    expect(sent).toEqual([]);
    see([voiceChannel('w1', 'Başka', ['u2', 'u3', 'u4'])]);
    expect(sent.map((n) => n.title)).toEqual(['<b>u4</b> Başka kanalına girdi']);
  });

  it('announces nobody during a call, nor afterwards those who entered during it', () => {
    const { sent, see } = watcher();
    see([voiceChannel('v1', 'Lobi', [])]);
    useVoice.setState({ status: 'connected' });
    see([voiceChannel('v1', 'Lobi', ['u2'])]);
    useVoice.setState({ status: 'idle' });
    see([voiceChannel('v1', 'Lobi', ['u2'])]);
    expect(sent).toEqual([]);
    see([voiceChannel('v1', 'Lobi', ['u2', 'u3'])]);
    expect(sent).toHaveLength(1);
  });

  it('stays quiet with the preference off but keeps following', () => {
    const { sent, see } = watcher();
    usePrefs.setState({ desktopJoins: false });
    see([voiceChannel('v1', 'Lobi', [])]);
    see([voiceChannel('v1', 'Lobi', ['u2'])]);
    usePrefs.setState({ desktopJoins: true });
    see([voiceChannel('v1', 'Lobi', ['u2'])]);
    expect(sent).toEqual([]);
  });
});

describe('device notices', () => {
  it.each([
    [
      { kind: 'output', lost: true, mutedForIt: false },
      'Kulaklık bağlantısı koptu',
      'Ses artık Hoparlör üzerinden çalıyor.',
    ],
    [
      { kind: 'output', lost: true, mutedForIt: true },
      'Kulaklık bağlantısı koptu',
      'Ses artık Hoparlör üzerinden çalıyor. Mikrofonun kapatıldı.',
    ],
    [{ kind: 'output', lost: true, mutedForIt: false, name: '' }, 'Kulaklık bağlantısı koptu', ''],
    [{ kind: 'output', lost: false, mutedForIt: false }, null, null],
    [{ kind: 'input', lost: true, mutedForIt: false }, null, null],
  ] as const)('%o', (patch, title, body) => {
    const text = deviceNoticeText({ previous: 'Kulaklık', name: 'Hoparlör', ...patch });
    expect(text).toEqual(title === null ? null : { title, body });
  });
});

describe('the gate inside the shell', () => {
  afterEach(() => {
    vi.resetModules();
    delete (globalThis as { window?: unknown }).window;
    delete (globalThis as { document?: unknown }).document;
  });

  async function inShell(shell: FakeShell, focused: { value: boolean }) {
    vi.resetModules();
    (globalThis as { window?: unknown }).window = { __MORVO__: shell.bridgeFor('main') };
    (globalThis as { document?: unknown }).document = {
      hidden: false,
      hasFocus: () => focused.value,
      documentElement: { lang: '', setAttribute: () => undefined },
    };
    return import('./desktop_notifications');
  }

  it('shows nothing while the window has the focus and asks for permission once per run', async () => {
    const shell = new FakeShell();
    let asked = 0;
    shell.handle(ShellOp.notificationPermission, () => {
      asked += 1;
      return 'denied';
    });
    const focused = { value: true };
    const module = await inShell(shell, focused);
    await module.notifyDesktop('a', 'b');
    expect(asked).toBe(0);
    focused.value = false;
    await module.notifyDesktop('a', 'b');
    await module.notifyDesktop('a', 'b');
    expect(asked).toBe(1);
    expect(shell.notifications).toEqual([]);
  });

  it('sends the texts as they are when the window is not focused and permission is granted', async () => {
    const shell = new FakeShell();
    const module = await inShell(shell, { value: false });
    await module.notifyDesktop('Bob <i>', '<b>selam</b>');
    await vi.waitFor(() => expect(shell.notifications).toEqual([{ title: 'Bob <i>', body: '<b>selam</b>' }]));
  });
});
