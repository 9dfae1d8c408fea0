// The service's REST API, one thin method per endpoint. Path parameters go in unchanged except
// those that are user text (invite codes, search text, names, cursors), which are URL-encoded.

import { apiFetch, apiJson } from './api_fetch';
import type {
  AdminAccount,
  AdminReport,
  AuthConfig,
  Id,
  LoginAnswer,
  LoginSession,
  Message,
  Person,
  Profile,
  Relations,
  Role,
  ScreenGrant,
  ScreenQuota,
  SearchHit,
  Server,
  ServerChannel,
  ServerMember,
  ServerTemplate,
  SessionAnswer,
  SignupAnswer,
  SoundboardSound,
  User,
  VoiceGrant,
  WatchGrant,
} from './records';

const enc = encodeURIComponent;

async function ignore(response: Promise<unknown>): Promise<void> {
  await response;
}

function beforeQuery(before?: string): string {
  return before ? `?before=${enc(before)}` : '';
}

export interface DiagnosticsSample {
  [key: string]: unknown;
}

export const api = {
  // Sign-in and account.
  authConfig: () => apiJson<AuthConfig>('/api/auth/config', { anonymous: true }),
  login: (identifier: string, password: string) =>
    apiJson<LoginAnswer>('/api/auth/login', { method: 'POST', body: { identifier, password }, anonymous: true }),
  completeTwoFactor: (challenge: string, proof: { code: string } | { recoveryCode: string }) =>
    apiJson<SessionAnswer>('/api/auth/2fa', { method: 'POST', body: { challenge, ...proof }, anonymous: true }),
  signup: (email: string, username: string, password: string, accessCode?: string) =>
    apiJson<SignupAnswer>('/api/auth/signup', {
      method: 'POST',
      body: accessCode ? { email, username, password, accessCode } : { email, username, password },
      anonymous: true,
    }),
  verifySignup: (challenge: string, code: string) =>
    apiJson<SessionAnswer>('/api/auth/signup/verify', { method: 'POST', body: { challenge, code }, anonymous: true }),
  resendSignupCode: (challenge: string) =>
    ignore(apiJson('/api/auth/signup/resend', { method: 'POST', body: { challenge }, anonymous: true })),
  forgotPassword: (email: string) =>
    apiJson<{ challenge: string; email: string }>('/api/auth/forgot', {
      method: 'POST',
      body: { email },
      anonymous: true,
    }),
  resetPassword: (challenge: string, code: string, password: string) =>
    ignore(apiJson('/api/auth/forgot/reset', { method: 'POST', body: { challenge, code, password }, anonymous: true })),
  invite: (code: string) => apiJson<{ name: string }>(`/api/invites/${enc(code)}`, { anonymous: true }),
  logout: () => ignore(apiJson('/api/auth/logout', { method: 'POST' })),
  logoutOthers: () => ignore(apiJson('/api/auth/logout-others', { method: 'POST' })),
  listSessions: () => apiJson<LoginSession[]>('/api/sessions'),
  changePassword: (currentPassword: string, newPassword: string) =>
    ignore(apiJson('/api/auth/password', { method: 'POST', body: { currentPassword, newPassword } })),
  startTwoFactorSetup: () => apiJson<{ secret: string; otpauthUrl: string }>('/api/2fa/setup', { method: 'POST' }),
  enableTwoFactor: (code: string) =>
    apiJson<{ recoveryCodes: string[] }>('/api/2fa/enable', { method: 'POST', body: { code } }),
  disableTwoFactor: (password: string) => ignore(apiJson('/api/2fa/disable', { method: 'POST', body: { password } })),
  me: () => apiJson<User>('/api/me'),
  deleteAccount: (password: string) => ignore(apiJson('/api/me', { method: 'DELETE', body: { password } })),

  // Profile.
  updateProfile: (displayName: string) => apiJson<User>('/api/me', { method: 'PATCH', body: { displayName } }),
  updateBio: (bio: string) => apiJson<User>('/api/me/profile', { method: 'PATCH', body: { bio } }),
  uploadAvatar: (jpeg: Blob) => apiJson<User>('/api/me/avatar', { method: 'POST', file: jpeg }),
  deleteAvatar: () => apiJson<User>('/api/me/avatar', { method: 'DELETE' }),
  fetchAvatar: async (userId: Id, avatarVersion: number) =>
    (await apiFetch(`/api/users/${userId}/avatar?v=${avatarVersion}`)).blob(),
  getProfile: (userId: Id) => apiJson<Profile>(`/api/users/${userId}/profile`),
  setNote: (userId: Id, note: string) =>
    ignore(apiJson(`/api/users/${userId}/note`, { method: 'PATCH', body: { note } })),
  fetchGreeting: async () => (await apiFetch('/api/me/greeting')).arrayBuffer(),
  setActivity: (game: string | null) => ignore(apiFetch('/api/me/activity', { method: 'PUT', body: { game } })),

  // Servers, channels, members.
  listServers: () => apiJson<Server[]>('/api/servers'),
  listServerTemplates: () => apiJson<ServerTemplate[]>('/api/server-templates'),
  createServer: (name: string, template: string) =>
    apiJson<{ id: Id }>('/api/servers', { method: 'POST', body: { name, template } }),
  joinServer: (inviteCode: string) =>
    apiJson<{ id: Id }>('/api/servers/join', { method: 'POST', body: { inviteCode } }),
  renameServer: (serverId: Id, name: string) =>
    ignore(apiJson(`/api/servers/${serverId}`, { method: 'PATCH', body: { name } })),
  deleteServer: (serverId: Id) => ignore(apiJson(`/api/servers/${serverId}`, { method: 'DELETE' })),
  regenerateInvite: (serverId: Id) => ignore(apiJson(`/api/servers/${serverId}/invite`, { method: 'POST' })),
  listMembers: (serverId: Id) => apiJson<ServerMember[]>(`/api/servers/${serverId}/members`),
  removeMember: (serverId: Id, userId: Id) =>
    ignore(apiJson(`/api/servers/${serverId}/members/${userId}`, { method: 'DELETE' })),
  setMemberRole: (serverId: Id, userId: Id, role: Exclude<Role, 'owner'>) =>
    ignore(apiJson(`/api/servers/${serverId}/members/${userId}`, { method: 'PATCH', body: { role } })),
  voiceMute: (serverId: Id, userId: Id, muted: boolean) =>
    ignore(apiJson(`/api/servers/${serverId}/members/${userId}/voice-mute`, { method: 'POST', body: { muted } })),
  voiceDisconnect: (serverId: Id, userId: Id) =>
    ignore(apiJson(`/api/servers/${serverId}/members/${userId}/voice-disconnect`, { method: 'POST' })),
  voiceMove: (serverId: Id, userId: Id, channelId: Id) =>
    ignore(apiJson(`/api/servers/${serverId}/members/${userId}/voice-move`, { method: 'POST', body: { channelId } })),
  listChannels: (serverId: Id) => apiJson<ServerChannel[]>(`/api/servers/${serverId}/channels`),
  createChannel: (serverId: Id, name: string, type: 'text' | 'voice') =>
    ignore(apiJson(`/api/servers/${serverId}/channels`, { method: 'POST', body: { name, type } })),
  renameChannel: (channelId: Id, name: string) =>
    ignore(apiJson(`/api/channels/${channelId}`, { method: 'PATCH', body: { name } })),
  deleteChannel: (channelId: Id) => ignore(apiJson(`/api/channels/${channelId}`, { method: 'DELETE' })),

  // Messages and attachments.
  listMessages: (channelId: Id, before?: string) =>
    apiJson<Message[]>(`/api/channels/${channelId}/messages${beforeQuery(before)}`),
  sendMessage: (channelId: Id, content: string, attachments: Id[], replyTo?: Id) =>
    apiJson<Message>(`/api/channels/${channelId}/messages`, {
      method: 'POST',
      body: replyTo ? { content, replyTo, attachments } : { content, attachments },
    }),
  editMessage: (messageId: Id, content: string) =>
    apiJson<Message>(`/api/messages/${messageId}`, { method: 'PATCH', body: { content } }),
  deleteMessage: (messageId: Id) => ignore(apiJson(`/api/messages/${messageId}`, { method: 'DELETE' })),
  react: (messageId: Id, emoji: string, on: boolean) =>
    apiJson<Message>(`/api/messages/${messageId}/reactions`, { method: 'PUT', body: { emoji, on } }),
  searchMessages: (serverId: Id, text: string) =>
    apiJson<SearchHit[]>(`/api/servers/${serverId}/messages/search?q=${enc(text)}`),
  uploadAttachment: (channelId: Id, picture: Blob, width: number, height: number) =>
    apiJson<{ id: Id }>(`/api/channels/${channelId}/attachments?width=${width}&height=${height}`, {
      method: 'POST',
      file: picture,
    }),
  fetchAttachment: async (attachmentId: Id) => (await apiFetch(`/api/attachments/${attachmentId}`)).blob(),
  listDirectMessages: (userId: Id, before?: string) =>
    apiJson<Message[]>(`/api/dms/${userId}/messages${beforeQuery(before)}`),
  sendDirectMessage: (userId: Id, content: string, attachments: Id[]) =>
    apiJson<Message>(`/api/dms/${userId}/messages`, { method: 'POST', body: { content, attachments } }),
  uploadDirectAttachment: (userId: Id, picture: Blob, width: number, height: number) =>
    apiJson<{ id: Id }>(`/api/dms/${userId}/attachments?width=${width}&height=${height}`, {
      method: 'POST',
      file: picture,
    }),
  deleteDirectMessage: (messageId: Id) => ignore(apiJson(`/api/dms/messages/${messageId}`, { method: 'DELETE' })),
  report: (messageId: Id, reason: string) =>
    ignore(apiJson('/api/reports', { method: 'POST', body: { messageId, reason } })),

  // Friends and administration.
  listFriends: () => apiJson<Relations>('/api/friends'),
  sendFriendRequest: (username: string) =>
    apiJson<{ status: string; user: Person }>('/api/friends/requests', { method: 'POST', body: { username } }),
  acceptFriend: (userId: Id) => ignore(apiJson(`/api/friends/${userId}/accept`, { method: 'POST' })),
  removeFriend: (userId: Id) => ignore(apiJson(`/api/friends/${userId}`, { method: 'DELETE' })),
  blockUser: (userId: Id) => ignore(apiJson(`/api/blocks/${userId}`, { method: 'POST' })),
  unblockUser: (userId: Id) => ignore(apiJson(`/api/blocks/${userId}`, { method: 'DELETE' })),
  adminAccounts: () => apiJson<AdminAccount[]>('/api/admin/accounts'),
  adminSetDisabled: (userId: Id, disabled: boolean) =>
    ignore(apiJson(`/api/admin/accounts/${userId}/disabled`, { method: 'POST', body: { disabled } })),
  adminReports: () => apiJson<AdminReport[]>('/api/admin/reports'),
  adminResolveReport: (reportId: Id) => ignore(apiJson(`/api/admin/reports/${reportId}/resolve`, { method: 'POST' })),

  // Voice, screen sharing, soundboard, diagnostics.
  voiceToken: (channelId: Id) => apiJson<VoiceGrant>(`/api/channels/${channelId}/token`, { method: 'POST' }),
  screenQuota: (serverId?: Id) =>
    apiJson<ScreenQuota>(`/api/screen/quota${serverId ? `?serverId=${enc(serverId)}` : ''}`),
  screenStart: (channelId: Id) => apiJson<ScreenGrant>(`/api/channels/${channelId}/screen/start`, { method: 'POST' }),
  screenWatch: (channelId: Id) => apiJson<WatchGrant>(`/api/channels/${channelId}/screen/watch`, { method: 'POST' }),
  screenStop: (channelId: Id) => ignore(apiJson(`/api/channels/${channelId}/screen/stop`, { method: 'POST' })),
  listSounds: (serverId: Id) => apiJson<SoundboardSound[]>(`/api/servers/${serverId}/sounds`),
  uploadSound: (serverId: Id, name: string, audio: Blob) =>
    ignore(apiJson(`/api/servers/${serverId}/sounds?name=${enc(name)}`, { method: 'POST', file: audio })),
  fetchSound: async (soundId: Id) => (await apiFetch(`/api/sounds/${soundId}`)).arrayBuffer(),
  deleteSound: (soundId: Id) => ignore(apiJson(`/api/sounds/${soundId}`, { method: 'DELETE' })),
  reportDiagnostics: (samples: DiagnosticsSample[]) =>
    ignore(apiFetch('/api/diagnostics', { method: 'POST', body: { samples } })),
};

export type Api = typeof api;

/** The reachability probe: no headers, aborted after 5000 ms; only a success status counts. */
export async function probeHealth(serverUrl: string, timeoutMs = 5000): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const response = await fetch(`${serverUrl.replace(/\/+$/, '')}/health`, { signal: controller.signal });
    return response.ok;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}
