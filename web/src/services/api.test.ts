// Every REST call against the service test double: the request it sends (method, path, JSON
// body, who it is sent as) and that the answer parses; then the error rules of the helper.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../test-service/service';
import type { ChannelRec, ServerRec, UserRec } from '../../test-service/state';
import { selectedServerId, useNavigationStore } from '../stores/navigation';
import { useServersStore } from '../stores/servers';
import { useSessionStore } from '../stores/session';
import { placeAt, resetStores } from '../test/stores';
import { useLanguage } from '../stores/language';
import { api } from './api';
import { ApiError } from './api_fetch';

interface Fixture {
  svc: TestService;
  ada: UserRec;
  bob: UserRec;
  cem: UserRec;
  server: ServerRec;
  text: ChannelRec;
  voice: ChannelRec;
  /** Whatever a row's setup made. */
  x: Record<string, string>;
}

let f: Fixture;

beforeEach(async () => {
  const svc = await startTestService();
  const ada = svc.seedUser({ username: 'ada', display_name: 'Ada' });
  const bob = svc.seedUser({ username: 'bob', display_name: 'Bob' });
  const cem = svc.seedUser({ username: 'cem', display_name: 'Cem', is_admin: true });
  const { server, channels } = svc.seedServer('Kahve', ada.id, [bob.id]);
  svc.befriend(ada.id, bob.id);
  f = { svc, ada, bob, cem, server, text: channels[0]!, voice: channels[1]!, x: {} };
  resetStores({ serverUrl: `${svc.url}/`, token: svc.signIn(ada.id), user: null });
  useLanguage.setState({ language: 'tr' });
});

afterEach(async () => {
  await f.svc.stop();
});

function signInAs(user: UserRec): void {
  useSessionStore.setState({ token: f.svc.signIn(user.id) });
}

function lastRequest() {
  const last = f.svc.requests[f.svc.requests.length - 1];
  if (!last) throw new Error('no request reached the service');
  return last;
}

const png = () => new Blob([new Uint8Array([137, 80, 78, 71, 1, 2, 3])], { type: 'image/png' });

async function postMessage(author: UserRec, content: string, conversation = f.text.id) {
  signInAs(author);
  const message = await api.sendMessage(conversation, content, []);
  signInAs(f.ada);
  return message;
}

interface Row {
  name: string;
  setup?: () => Promise<void> | void;
  call: () => Promise<unknown>;
  method: string;
  path: () => string;
  /** Expected JSON body; undefined for none. */
  body?: () => unknown;
  anonymous?: boolean;
  check?: (result: unknown) => void;
}

const rows: Row[] = [
  // Sign-in and account.
  {
    name: 'authConfig',
    call: () => api.authConfig(),
    method: 'GET',
    path: () => '/api/auth/config',
    anonymous: true,
    check: (r) => expect(r).toEqual({ passwordReset: true, accessCodeRequired: false, publicUrl: '' }),
  },
  {
    name: 'login',
    call: () => api.login('ADA', 'correct horse battery'),
    method: 'POST',
    path: () => '/api/auth/login',
    body: () => ({ identifier: 'ADA', password: 'correct horse battery' }),
    anonymous: true,
    check: (r) => expect(r).toMatchObject({ token: expect.any(String), user: { id: f.ada.id, username: 'ada' } }),
  },
  {
    name: 'completeTwoFactor with a code',
    setup: async () => {
      const dan = f.svc.seedUser({ username: 'dan', twoFactor: true });
      const answer = (await api.login('dan', 'correct horse battery')) as { challenge: string };
      f.x.challenge = answer.challenge;
      f.x.code = f.svc.totp(dan.totpSecret!);
    },
    call: () => api.completeTwoFactor(f.x.challenge!, { code: f.x.code! }),
    method: 'POST',
    path: () => '/api/auth/2fa',
    body: () => ({ challenge: f.x.challenge, code: f.x.code }),
    anonymous: true,
    check: (r) => expect(r).toMatchObject({ token: expect.any(String) }),
  },
  {
    name: 'completeTwoFactor with a recovery code',
    setup: async () => {
      f.svc.seedUser({ username: 'dan', twoFactor: true });
      f.x.challenge = ((await api.login('dan', 'correct horse battery')) as { challenge: string }).challenge;
    },
    call: () => api.completeTwoFactor(f.x.challenge!, { recoveryCode: 'recover-one' }),
    method: 'POST',
    path: () => '/api/auth/2fa',
    body: () => ({ challenge: f.x.challenge, recoveryCode: 'recover-one' }),
    anonymous: true,
  },
  {
    name: 'signup without an access code leaves the key out',
    call: () => api.signup('eve@example.test', 'eve', 'long enough', ''),
    method: 'POST',
    path: () => '/api/auth/signup',
    body: () => ({ email: 'eve@example.test', username: 'eve', password: 'long enough' }),
    anonymous: true,
    check: (r) => expect(r).toMatchObject({ verificationRequired: true, email: 'eve@example.test' }),
  },
  {
    name: 'signup with an invite code',
    call: () => api.signup('eve@example.test', 'eve', 'long enough', f.server.invite_code),
    method: 'POST',
    path: () => '/api/auth/signup',
    anonymous: true,
    body: () => ({
      email: 'eve@example.test',
      username: 'eve',
      password: 'long enough',
      accessCode: f.server.invite_code,
    }),
  },
  {
    name: 'verifySignup',
    setup: async () => {
      f.x.challenge = ((await api.signup('eve@example.test', 'eve', 'long enough')) as { challenge: string }).challenge;
      f.x.code = f.svc.mailedCodes('eve@example.test')[0]!;
    },
    call: () => api.verifySignup(f.x.challenge!, f.x.code!),
    method: 'POST',
    path: () => '/api/auth/signup/verify',
    body: () => ({ challenge: f.x.challenge, code: f.x.code }),
    anonymous: true,
    check: (r) => expect(r).toMatchObject({ user: { username: 'eve' } }),
  },
  {
    name: 'resendSignupCode',
    setup: async () => {
      f.x.challenge = ((await api.signup('eve@example.test', 'eve', 'long enough')) as { challenge: string }).challenge;
    },
    call: () => api.resendSignupCode(f.x.challenge!),
    method: 'POST',
    path: () => '/api/auth/signup/resend',
    body: () => ({ challenge: f.x.challenge }),
    anonymous: true,
    check: () => expect(f.svc.mailedCodes('eve@example.test')).toHaveLength(2),
  },
  {
    name: 'forgotPassword',
    call: () => api.forgotPassword('ada@example.test'),
    method: 'POST',
    path: () => '/api/auth/forgot',
    body: () => ({ email: 'ada@example.test' }),
    anonymous: true,
    check: (r) => expect(r).toMatchObject({ challenge: expect.any(String), email: 'ada@example.test' }),
  },
  {
    name: 'resetPassword',
    setup: async () => {
      f.x.challenge = (await api.forgotPassword('ada@example.test')).challenge;
      f.x.code = f.svc.mailedCodes('ada@example.test')[0]!;
    },
    call: () => api.resetPassword(f.x.challenge!, f.x.code!, 'a new password'),
    method: 'POST',
    path: () => '/api/auth/forgot/reset',
    body: () => ({ challenge: f.x.challenge, code: f.x.code, password: 'a new password' }),
    anonymous: true,
    check: () => expect(f.ada.password).toBe('a new password'),
  },
  {
    name: 'invite',
    call: () => api.invite(f.server.invite_code),
    method: 'GET',
    path: () => `/api/invites/${f.server.invite_code}`,
    anonymous: true,
    check: (r) => expect(r).toEqual({ name: 'Kahve' }),
  },
  { name: 'logout', call: () => api.logout(), method: 'POST', path: () => '/api/auth/logout' },
  { name: 'logoutOthers', call: () => api.logoutOthers(), method: 'POST', path: () => '/api/auth/logout-others' },
  {
    name: 'listSessions',
    setup: () => void f.svc.signIn(f.ada.id),
    call: () => api.listSessions(),
    method: 'GET',
    path: () => '/api/sessions',
    check: (r) => expect((r as Array<{ current: boolean }>).map((s) => s.current).sort()).toEqual([false, true]),
  },
  {
    name: 'changePassword',
    call: () => api.changePassword('correct horse battery', 'another long one'),
    method: 'POST',
    path: () => '/api/auth/password',
    body: () => ({ currentPassword: 'correct horse battery', newPassword: 'another long one' }),
  },
  {
    name: 'startTwoFactorSetup',
    call: () => api.startTwoFactorSetup(),
    method: 'POST',
    path: () => '/api/2fa/setup',
    check: (r) => expect((r as { otpauthUrl: string }).otpauthUrl).toMatch(/^otpauth:\/\/totp\//),
  },
  {
    name: 'enableTwoFactor',
    setup: async () => {
      f.x.code = f.svc.totp((await api.startTwoFactorSetup()).secret);
    },
    call: () => api.enableTwoFactor(f.x.code!),
    method: 'POST',
    path: () => '/api/2fa/enable',
    body: () => ({ code: f.x.code }),
    check: (r) => expect((r as { recoveryCodes: string[] }).recoveryCodes.length).toBeGreaterThan(0),
  },
  {
    name: 'disableTwoFactor',
    call: () => api.disableTwoFactor('correct horse battery'),
    method: 'POST',
    path: () => '/api/2fa/disable',
    body: () => ({ password: 'correct horse battery' }),
  },
  {
    name: 'me',
    call: () => api.me(),
    method: 'GET',
    path: () => '/api/me',
    check: (r) =>
      expect(r).toMatchObject({ id: f.ada.id, display_name: 'Ada', two_factor_enabled: false, is_admin: false }),
  },
  {
    name: 'deleteAccount sends a JSON body on DELETE',
    setup: () => signInAs(f.bob),
    call: () => api.deleteAccount('correct horse battery'),
    method: 'DELETE',
    path: () => '/api/me',
    body: () => ({ password: 'correct horse battery' }),
    check: () => expect(f.svc.state.users.has(f.bob.id)).toBe(false),
  },

  // Profile.
  {
    name: 'updateProfile',
    call: () => api.updateProfile('Ada L.'),
    method: 'PATCH',
    path: () => '/api/me',
    body: () => ({ displayName: 'Ada L.' }),
    check: (r) => expect(r).toMatchObject({ display_name: 'Ada L.' }),
  },
  {
    name: 'updateBio',
    call: () => api.updateBio('hello'),
    method: 'PATCH',
    path: () => '/api/me/profile',
    body: () => ({ bio: 'hello' }),
    check: (r) => expect(r).toMatchObject({ bio: 'hello' }),
  },
  {
    name: 'uploadAvatar',
    call: () => api.uploadAvatar(new Blob([new Uint8Array([255, 216, 255])], { type: 'image/jpeg' })),
    method: 'POST',
    path: () => '/api/me/avatar',
    check: (r) => expect(r).toMatchObject({ avatar_version: 1 }),
  },
  {
    name: 'deleteAvatar',
    call: () => api.deleteAvatar(),
    method: 'DELETE',
    path: () => '/api/me/avatar',
    check: (r) => expect(r).toMatchObject({ avatar_version: 0 }),
  },
  {
    name: 'fetchAvatar',
    setup: async () =>
      void (await api.uploadAvatar(new Blob([new Uint8Array([255, 216, 255])], { type: 'image/jpeg' }))),
    call: () => api.fetchAvatar(f.ada.id, 1),
    method: 'GET',
    path: () => `/api/users/${f.ada.id}/avatar?v=1`,
    check: (r) => expect((r as Blob).size).toBe(3),
  },
  {
    name: 'getProfile',
    call: () => api.getProfile(f.bob.id),
    method: 'GET',
    path: () => `/api/users/${f.bob.id}/profile`,
    check: (r) => expect(r).toMatchObject({ id: f.bob.id, note: '' }),
  },
  {
    name: 'setNote',
    call: () => api.setNote(f.bob.id, 'owes me'),
    method: 'PATCH',
    path: () => `/api/users/${f.bob.id}/note`,
    body: () => ({ note: 'owes me' }),
  },
  {
    name: 'fetchGreeting',
    call: () => api.fetchGreeting(),
    method: 'GET',
    path: () => '/api/me/greeting',
    check: (r) => expect((r as ArrayBuffer).byteLength).toBe(0),
  },
  {
    name: 'setActivity',
    call: () => api.setActivity('Chess'),
    method: 'PUT',
    path: () => '/api/me/activity',
    body: () => ({ game: 'Chess' }),
  },

  // Servers, channels, members.
  {
    name: 'listServers',
    call: () => api.listServers(),
    method: 'GET',
    path: () => '/api/servers',
    check: (r) =>
      expect(r).toEqual([{ id: f.server.id, name: 'Kahve', owner_id: f.ada.id, invite_code: f.server.invite_code }]),
  },
  {
    name: 'listServerTemplates',
    call: () => api.listServerTemplates(),
    method: 'GET',
    path: () => '/api/server-templates',
    check: (r) => expect((r as unknown[]).length).toBeGreaterThan(0),
  },
  {
    name: 'createServer',
    call: () => api.createServer('Yeni', 'friends'),
    method: 'POST',
    path: () => '/api/servers',
    body: () => ({ name: 'Yeni', template: 'friends' }),
    check: (r) => expect(r).toEqual({ id: expect.any(String) }),
  },
  {
    name: 'joinServer',
    setup: () => signInAs(f.cem),
    call: () => api.joinServer(f.server.invite_code),
    method: 'POST',
    path: () => '/api/servers/join',
    body: () => ({ inviteCode: f.server.invite_code }),
    check: (r) => expect(r).toEqual({ id: f.server.id }),
  },
  {
    name: 'renameServer',
    call: () => api.renameServer(f.server.id, 'Çay'),
    method: 'PATCH',
    path: () => `/api/servers/${f.server.id}`,
    body: () => ({ name: 'Çay' }),
  },
  {
    name: 'deleteServer',
    call: () => api.deleteServer(f.server.id),
    method: 'DELETE',
    path: () => `/api/servers/${f.server.id}`,
  },
  {
    name: 'regenerateInvite',
    call: () => api.regenerateInvite(f.server.id),
    method: 'POST',
    path: () => `/api/servers/${f.server.id}/invite`,
  },
  {
    name: 'listMembers',
    call: () => api.listMembers(f.server.id),
    method: 'GET',
    path: () => `/api/servers/${f.server.id}/members`,
    check: (r) => expect((r as Array<{ role: string }>).map((m) => m.role)).toEqual(['owner', 'member']),
  },
  {
    name: 'removeMember',
    call: () => api.removeMember(f.server.id, f.bob.id),
    method: 'DELETE',
    path: () => `/api/servers/${f.server.id}/members/${f.bob.id}`,
  },
  {
    name: 'setMemberRole',
    call: () => api.setMemberRole(f.server.id, f.bob.id, 'admin'),
    method: 'PATCH',
    path: () => `/api/servers/${f.server.id}/members/${f.bob.id}`,
    body: () => ({ role: 'admin' }),
  },
  {
    name: 'voiceMute',
    call: () => api.voiceMute(f.server.id, f.bob.id, true),
    method: 'POST',
    path: () => `/api/servers/${f.server.id}/members/${f.bob.id}/voice-mute`,
    body: () => ({ muted: true }),
  },
  {
    name: 'voiceDisconnect',
    call: () => api.voiceDisconnect(f.server.id, f.bob.id),
    method: 'POST',
    path: () => `/api/servers/${f.server.id}/members/${f.bob.id}/voice-disconnect`,
  },
  {
    name: 'voiceMove',
    call: () => api.voiceMove(f.server.id, f.bob.id, f.voice.id),
    method: 'POST',
    path: () => `/api/servers/${f.server.id}/members/${f.bob.id}/voice-move`,
    body: () => ({ channelId: f.voice.id }),
  },
  {
    name: 'listChannels',
    call: () => api.listChannels(f.server.id),
    method: 'GET',
    path: () => `/api/servers/${f.server.id}/channels`,
    check: (r) =>
      expect(r).toEqual([
        { id: f.text.id, server_id: f.server.id, name: 'genel', type: 'text', members: [], screen: null },
        { id: f.voice.id, server_id: f.server.id, name: 'Sohbet', type: 'voice', members: [], screen: null },
      ]),
  },
  {
    name: 'createChannel',
    call: () => api.createChannel(f.server.id, 'duyuru', 'text'),
    method: 'POST',
    path: () => `/api/servers/${f.server.id}/channels`,
    body: () => ({ name: 'duyuru', type: 'text' }),
  },
  {
    name: 'renameChannel',
    call: () => api.renameChannel(f.text.id, 'sohbet'),
    method: 'PATCH',
    path: () => `/api/channels/${f.text.id}`,
    body: () => ({ name: 'sohbet' }),
  },
  {
    name: 'deleteChannel',
    call: () => api.deleteChannel(f.text.id),
    method: 'DELETE',
    path: () => `/api/channels/${f.text.id}`,
  },

  // Messages and attachments.
  {
    name: 'listMessages',
    setup: async () => void (await postMessage(f.bob, 'selam')),
    call: () => api.listMessages(f.text.id),
    method: 'GET',
    path: () => `/api/channels/${f.text.id}/messages`,
    check: (r) =>
      expect(r).toEqual([
        expect.objectContaining({ channel_id: f.text.id, content: 'selam', user_id: f.bob.id, edited_at: null }),
      ]),
  },
  {
    name: 'listMessages with an encoded cursor',
    call: () => api.listMessages(f.text.id, '2026-01-01T00:00:00.000Z'),
    method: 'GET',
    path: () => `/api/channels/${f.text.id}/messages?before=2026-01-01T00%3A00%3A00.000Z`,
    check: (r) => expect(r).toEqual([]),
  },
  {
    name: 'sendMessage without a reply sends no replyTo',
    call: () => api.sendMessage(f.text.id, 'merhaba', []),
    method: 'POST',
    path: () => `/api/channels/${f.text.id}/messages`,
    body: () => ({ content: 'merhaba', attachments: [] }),
    check: (r) => expect(r).toMatchObject({ content: 'merhaba', author_name: 'Ada', reply_to: null }),
  },
  {
    name: 'sendMessage as a reply',
    setup: async () => void (f.x.quoted = (await postMessage(f.bob, 'soru?')).id),
    call: () => api.sendMessage(f.text.id, 'cevap', [], f.x.quoted),
    method: 'POST',
    path: () => `/api/channels/${f.text.id}/messages`,
    body: () => ({ content: 'cevap', replyTo: f.x.quoted, attachments: [] }),
    check: (r) => expect(r).toMatchObject({ reply_to: { author_name: 'Bob', content: 'soru?' } }),
  },
  {
    name: 'editMessage',
    setup: async () => void (f.x.id = (await postMessage(f.ada, 'tpyo')).id),
    call: () => api.editMessage(f.x.id!, 'typo'),
    method: 'PATCH',
    path: () => `/api/messages/${f.x.id}`,
    body: () => ({ content: 'typo' }),
    check: (r) => expect((r as { edited_at: string }).edited_at).toEqual(expect.any(String)),
  },
  {
    name: 'deleteMessage',
    setup: async () => void (f.x.id = (await postMessage(f.ada, 'oops')).id),
    call: () => api.deleteMessage(f.x.id!),
    method: 'DELETE',
    path: () => `/api/messages/${f.x.id}`,
  },
  {
    name: 'react',
    setup: async () => void (f.x.id = (await postMessage(f.bob, 'iyi')).id),
    call: () => api.react(f.x.id!, '👍', true),
    method: 'PUT',
    path: () => `/api/messages/${f.x.id}/reactions`,
    body: () => ({ emoji: '👍', on: true }),
    check: (r) => expect(r).toMatchObject({ reactions: [{ emoji: '👍', user_ids: [f.ada.id] }] }),
  },
  {
    name: 'searchMessages encodes the text',
    setup: async () => void (await postMessage(f.bob, 'a & b = c')),
    call: () => api.searchMessages(f.server.id, '& b'),
    method: 'GET',
    path: () => `/api/servers/${f.server.id}/messages/search?q=%26%20b`,
    check: (r) => expect(r).toEqual([expect.objectContaining({ channel_name: 'genel', content: 'a & b = c' })]),
  },
  {
    name: 'uploadAttachment',
    call: () => api.uploadAttachment(f.text.id, png(), 640, 480),
    method: 'POST',
    path: () => `/api/channels/${f.text.id}/attachments?width=640&height=480`,
    check: (r) => expect(r).toEqual({ id: expect.any(String) }),
  },
  {
    name: 'fetchAttachment',
    setup: async () => void (f.x.id = (await api.uploadAttachment(f.text.id, png(), 1, 1)).id),
    call: () => api.fetchAttachment(f.x.id!),
    method: 'GET',
    path: () => `/api/attachments/${f.x.id}`,
    check: (r) => expect((r as Blob).type).toBe('image/png'),
  },
  {
    name: 'listDirectMessages',
    setup: async () => {
      signInAs(f.bob);
      await api.sendDirectMessage(f.ada.id, 'dm', []);
      signInAs(f.ada);
    },
    call: () => api.listDirectMessages(f.bob.id),
    method: 'GET',
    path: () => `/api/dms/${f.bob.id}/messages`,
    check: (r) => expect(r).toEqual([expect.objectContaining({ channel_id: `dm:${f.bob.id}`, user_id: f.bob.id })]),
  },
  {
    name: 'sendDirectMessage',
    call: () => api.sendDirectMessage(f.bob.id, 'selam', []),
    method: 'POST',
    path: () => `/api/dms/${f.bob.id}/messages`,
    body: () => ({ content: 'selam', attachments: [] }),
    check: (r) => expect(r).toMatchObject({ channel_id: `dm:${f.bob.id}` }),
  },
  {
    name: 'uploadDirectAttachment',
    call: () => api.uploadDirectAttachment(f.bob.id, png(), 2, 3),
    method: 'POST',
    path: () => `/api/dms/${f.bob.id}/attachments?width=2&height=3`,
  },
  {
    name: 'deleteDirectMessage',
    setup: async () => void (f.x.id = (await api.sendDirectMessage(f.bob.id, 'x', [])).id),
    call: () => api.deleteDirectMessage(f.x.id!),
    method: 'DELETE',
    path: () => `/api/dms/messages/${f.x.id}`,
  },
  {
    name: 'report',
    setup: async () => void (f.x.id = (await postMessage(f.bob, 'rude')).id),
    call: () => api.report(f.x.id!, 'spam'),
    method: 'POST',
    path: () => '/api/reports',
    body: () => ({ messageId: f.x.id, reason: 'spam' }),
  },

  // Friends and administration.
  {
    name: 'listFriends',
    call: () => api.listFriends(),
    method: 'GET',
    path: () => '/api/friends',
    check: (r) =>
      expect(r).toMatchObject({
        friends: [{ id: f.bob.id, online: false, in_voice: false }],
        incoming: [],
        outgoing: [],
        blocked: [],
      }),
  },
  {
    name: 'sendFriendRequest',
    call: () => api.sendFriendRequest('cem'),
    method: 'POST',
    path: () => '/api/friends/requests',
    body: () => ({ username: 'cem' }),
    check: (r) => expect(r).toMatchObject({ status: 'pending', user: { id: f.cem.id } }),
  },
  {
    name: 'sendFriendRequest to someone who asked first',
    setup: () => void f.svc.state.requests.add(`${f.cem.id}|${f.ada.id}`),
    call: () => api.sendFriendRequest('cem'),
    method: 'POST',
    path: () => '/api/friends/requests',
    body: () => ({ username: 'cem' }),
    check: (r) => expect(r).toMatchObject({ status: 'accepted' }),
  },
  {
    name: 'acceptFriend',
    setup: () => void f.svc.state.requests.add(`${f.cem.id}|${f.ada.id}`),
    call: () => api.acceptFriend(f.cem.id),
    method: 'POST',
    path: () => `/api/friends/${f.cem.id}/accept`,
  },
  {
    name: 'removeFriend',
    call: () => api.removeFriend(f.bob.id),
    method: 'DELETE',
    path: () => `/api/friends/${f.bob.id}`,
  },
  { name: 'blockUser', call: () => api.blockUser(f.cem.id), method: 'POST', path: () => `/api/blocks/${f.cem.id}` },
  {
    name: 'unblockUser',
    call: () => api.unblockUser(f.cem.id),
    method: 'DELETE',
    path: () => `/api/blocks/${f.cem.id}`,
  },
  {
    name: 'adminAccounts',
    setup: () => signInAs(f.cem),
    call: () => api.adminAccounts(),
    method: 'GET',
    path: () => '/api/admin/accounts',
    check: (r) => expect((r as unknown[]).length).toBe(3),
  },
  {
    name: 'adminSetDisabled',
    setup: () => signInAs(f.cem),
    call: () => api.adminSetDisabled(f.bob.id, true),
    method: 'POST',
    path: () => `/api/admin/accounts/${f.bob.id}/disabled`,
    body: () => ({ disabled: true }),
  },
  {
    name: 'adminReports',
    setup: () => signInAs(f.cem),
    call: () => api.adminReports(),
    method: 'GET',
    path: () => '/api/admin/reports',
  },
  {
    name: 'adminResolveReport',
    setup: async () => {
      const id = (await postMessage(f.bob, 'rude')).id;
      await api.report(id, 'spam');
      f.x.report = [...f.svc.state.reports.keys()][0]!;
      signInAs(f.cem);
    },
    call: () => api.adminResolveReport(f.x.report!),
    method: 'POST',
    path: () => `/api/admin/reports/${f.x.report}/resolve`,
  },

  // Voice, screen sharing, soundboard, diagnostics.
  {
    name: 'voiceToken',
    call: () => api.voiceToken(f.voice.id),
    method: 'POST',
    path: () => `/api/channels/${f.voice.id}/token`,
    check: (r) => expect(r).toMatchObject({ token: expect.any(String), url: expect.any(String), serverMuted: false }),
  },
  {
    name: 'screenQuota',
    call: () => api.screenQuota(),
    method: 'GET',
    path: () => '/api/screen/quota',
    check: (r) => expect(r).toMatchObject({ limitMinutes: 120, sharers: [] }),
  },
  {
    name: 'screenQuota for a server',
    call: () => api.screenQuota(f.server.id),
    method: 'GET',
    path: () => `/api/screen/quota?serverId=${f.server.id}`,
  },
  {
    name: 'screenStart',
    call: () => api.screenStart(f.voice.id),
    method: 'POST',
    path: () => `/api/channels/${f.voice.id}/screen/start`,
    check: (r) => expect(r).toMatchObject({ token: expect.any(String), audioToken: expect.any(String), kbps: 2500 }),
  },
  {
    name: 'screenWatch',
    setup: async () => {
      signInAs(f.bob);
      await api.screenStart(f.voice.id);
      signInAs(f.ada);
    },
    call: () => api.screenWatch(f.voice.id),
    method: 'POST',
    path: () => `/api/channels/${f.voice.id}/screen/watch`,
  },
  {
    name: 'screenStop',
    setup: async () => void (await api.screenStart(f.voice.id)),
    call: () => api.screenStop(f.voice.id),
    method: 'POST',
    path: () => `/api/channels/${f.voice.id}/screen/stop`,
  },
  {
    name: 'listSounds',
    call: () => api.listSounds(f.server.id),
    method: 'GET',
    path: () => `/api/servers/${f.server.id}/sounds`,
    check: (r) => expect(r).toEqual([]),
  },
  {
    name: 'uploadSound encodes the name',
    call: () => api.uploadSound(f.server.id, 'ah & oh', new Blob([new Uint8Array(10)], { type: 'audio/ogg' })),
    method: 'POST',
    path: () => `/api/servers/${f.server.id}/sounds?name=ah%20%26%20oh`,
    check: () => expect([...f.svc.state.sounds.values()][0]).toMatchObject({ name: 'ah & oh', type: 'audio/ogg' }),
  },
  {
    name: 'uploadSound takes the longest name the panel makes',
    call: () => api.uploadSound(f.server.id, 'y'.repeat(40), new Blob([new Uint8Array(10)], { type: 'audio/ogg' })),
    method: 'POST',
    path: () => `/api/servers/${f.server.id}/sounds?name=${'y'.repeat(40)}`,
    check: () => expect([...f.svc.state.sounds.values()][0]).toMatchObject({ name: 'y'.repeat(40) }),
  },
  {
    name: 'fetchSound',
    setup: async () => {
      await api.uploadSound(f.server.id, 'boing', new Blob([new Uint8Array(10)], { type: 'audio/ogg' }));
      f.x.id = [...f.svc.state.sounds.keys()][0]!;
    },
    call: () => api.fetchSound(f.x.id!),
    method: 'GET',
    path: () => `/api/sounds/${f.x.id}`,
    check: (r) => expect((r as ArrayBuffer).byteLength).toBe(10),
  },
  {
    name: 'deleteSound',
    setup: async () => {
      await api.uploadSound(f.server.id, 'boing', new Blob([new Uint8Array(10)], { type: 'audio/ogg' }));
      f.x.id = [...f.svc.state.sounds.keys()][0]!;
    },
    call: () => api.deleteSound(f.x.id!),
    method: 'DELETE',
    path: () => `/api/sounds/${f.x.id}`,
  },
  {
    name: 'reportDiagnostics',
    call: () => api.reportDiagnostics([{ rttMs: 20 }]),
    method: 'POST',
    path: () => '/api/diagnostics',
    body: () => ({ samples: [{ rttMs: 20 }] }),
  },
];

describe('every endpoint', () => {
  it('covers each method of the client once at least', () => {
    const covered = new Set(rows.map((r) => r.name.split(' ')[0]));
    expect(Object.keys(api).filter((name) => !covered.has(name))).toEqual([]);
  });

  it.each(rows.map((r) => [r.name, r] as const))('%s', async (_name, row) => {
    await row.setup?.();
    const caller = row.anonymous ? null : f.svc.state.sessions.get(useSessionStore.getState().token!)!.userId;
    const result = await row.call();
    const sent = lastRequest();
    expect(
      `${sent.method} ${sent.path}${Object.keys(sent.query).length ? '?' + new URLSearchParams(sent.query).toString().replace(/\+/g, '%20') : ''}`,
    ).toBe(`${row.method} ${row.path()}`);
    expect(sent.caller).toBe(caller);
    expect(sent.headers['accept-language']).toBe('tr');
    if (row.body) {
      expect(sent.headers['content-type']).toBe('application/json');
      expect(sent.json).toEqual(row.body());
    } else if (sent.raw.length === 0) {
      expect(sent.headers['content-type']).toBeUndefined();
    }
    row.check?.(result);
    expect(useSessionStore.getState().token).not.toBeNull();
  });
});

describe('failures', () => {
  async function failure(call: () => Promise<unknown>): Promise<ApiError> {
    const error = await call().then(
      () => null,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(ApiError);
    return error as ApiError;
  }

  it.each([
    ['tr', 'Sunucuya ulaşılamıyor: http://127.0.0.1:9'],
    ['en', 'Cannot reach the server: http://127.0.0.1:9'],
  ] as const)('an unreachable service fails every call with the base address (%s)', async (language, text) => {
    useLanguage.setState({ language });
    useSessionStore.setState({ serverUrl: 'http://127.0.0.1:9//' });
    useServersStore.setState({ servers: [{ id: 's', name: 'n', owner_id: 'o', invite_code: 'i' }] });
    const error = await failure(() => api.listServers());
    expect(error.message).toBe(text);
    expect(error.kind).toBe('unreachable');
    expect(useServersStore.getState().servers).toHaveLength(1);
    expect(useSessionStore.getState().token).not.toBeNull();
  });

  it.each([
    ['a JSON error text is shown as it is', { status: 400, body: { error: '<b>No</b> & no' } }, '<b>No</b> & no', 400],
    [
      'a permission error does not sign out',
      { status: 403, body: { error: 'Only moderators can do that' } },
      'Only moderators can do that',
      403,
    ],
    [
      'a body that is not JSON',
      { status: 502, rawBody: '<html>Bad gateway</html>' },
      'İstek başarısız oldu (502)',
      502,
    ],
    ['JSON without an error text', { status: 500, body: { message: 'x' } }, 'İstek başarısız oldu (500)', 500],
  ])('%s', async (_name, injection, text, status) => {
    f.svc.inject({ path: '/api/servers', ...injection });
    const error = await failure(() => api.listServers());
    expect(error.message).toBe(text);
    expect(error.status).toBe(status);
    expect(useSessionStore.getState().token).not.toBeNull();
  });

  it('an empty answer where JSON is expected fails the call', async () => {
    f.svc.inject({ path: '/api/auth/logout-others', status: 200, rawBody: '' });
    await expect(api.logoutOthers()).rejects.toThrow();
  });

  it('a 401 for the current token signs out, with the service text', async () => {
    useSessionStore.setState({ token: 'revoked-token' });
    placeAt('s1');
    const error = await failure(() => api.me());
    expect(error.message).toBe('Not logged in');
    expect(useSessionStore.getState()).toMatchObject({ token: null, serverUrl: `${f.svc.url}/` });
    expect(selectedServerId(useNavigationStore.getState().route)).toBeNull();
  });

  it('a 401 without a text says the status', async () => {
    f.svc.inject({ path: '/api/me', status: 401, rawBody: '' });
    const error = await failure(() => api.me());
    expect(error.message).toBe('İstek başarısız oldu (401)');
    expect(useSessionStore.getState().token).toBeNull();
  });

  it('a 401 for a token that was replaced meanwhile leaves the newer session alone', async () => {
    useSessionStore.setState({ token: 'old-session' });
    f.svc.inject({ path: '/api/me', delayMs: 150, times: 1 });
    const pending = api.me().catch((e: unknown) => e);
    await new Promise((r) => setTimeout(r, 50));
    const fresh = f.svc.signIn(f.ada.id);
    useSessionStore.setState({ token: fresh });
    expect(await pending).toBeInstanceOf(ApiError);
    expect(useSessionStore.getState().token).toBe(fresh);
  });

  it('an anonymous 401 (wrong password) shows the service text and keeps the session', async () => {
    const error = await failure(() => api.login('ada', 'wrong'));
    expect(error.message).toBe('Wrong e-mail, username or password');
    expect(error.status).toBe(401);
    expect(useSessionStore.getState().token).not.toBeNull();
    expect(lastRequest().caller).toBeNull();
  });
});

describe('request shape', () => {
  it('puts exactly one "/" between an address with trailing slashes and the path', async () => {
    useSessionStore.setState({ serverUrl: `${f.svc.url}///` });
    await api.listServers();
    expect(lastRequest().path).toBe('/api/servers');
  });

  it('sends a file of unknown type raw, with an empty Content-Type and no JSON header', async () => {
    await api.uploadAttachment(f.text.id, new Blob([new Uint8Array([1, 2, 3])]), 1, 1);
    const sent = lastRequest();
    expect(sent.headers['content-type']).toBe('');
    expect([...sent.raw]).toEqual([1, 2, 3]);
  });

  it('names the interface language and sends no token on anonymous calls', async () => {
    useLanguage.setState({ language: 'en' });
    await api.authConfig();
    expect(lastRequest().headers['accept-language']).toBe('en');
    expect(lastRequest().headers.authorization).toBeUndefined();
  });

  it('never puts the token into an error text', async () => {
    const token = useSessionStore.getState().token!;
    f.svc.inject({ path: '/api/servers', status: 500, rawBody: 'x' });
    const error = await api.listServers().catch((e: unknown) => e as Error);
    expect(String((error as Error).message)).not.toContain(token);
  });
});
