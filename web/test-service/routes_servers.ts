// Servers, templates, members and channels.

import { bool, text, type Core } from './core';
import { HttpError, json, type Router } from './http';

export const kTemplates = [
  {
    id: 'friends',
    name: 'Friends',
    description: 'A chat and a place to talk',
    channels: [
      { type: 'text' as const, name: 'genel' },
      { type: 'voice' as const, name: 'Sohbet' },
    ],
  },
  {
    id: 'gaming',
    name: 'Gaming',
    description: 'Text, two voice rooms and a clips channel',
    channels: [
      { type: 'text' as const, name: 'genel' },
      { type: 'text' as const, name: 'klipler' },
      { type: 'voice' as const, name: 'Lobi' },
      { type: 'voice' as const, name: 'Oyun' },
    ],
  },
];

function channelName(value: string): string {
  const name = value.trim();
  if (name.length < 1 || name.length > 48) throw new HttpError(400, 'Channel names have 1-48 characters');
  return name;
}

export function addServerRoutes(router: Router, core: Core): void {
  const { state } = core;

  router.add('GET', '/api/servers', (ctx) => {
    const { user } = core.caller(ctx);
    return json(state.serversOf(user.id).map((s) => state.serverRecord(s)));
  });

  router.add('GET', '/api/server-templates', (ctx) => {
    core.caller(ctx);
    return json(kTemplates);
  });

  router.add('POST', '/api/servers', (ctx) => {
    const { user } = core.caller(ctx);
    const name = text(ctx.body, 'name').trim();
    if (name.length < 1 || name.length > 48) throw new HttpError(400, 'Server names have 1-48 characters');
    const template = kTemplates.find((t) => t.id === ctx.body.template);
    if (!template) throw new HttpError(400, 'Unknown template');
    const server = state.createServer(name, user.id, template.channels);
    return json({ id: server.id });
  });

  router.add('POST', '/api/servers/join', (ctx) => {
    const { user } = core.caller(ctx);
    const code = text(ctx.body, 'inviteCode').trim();
    const server = [...state.servers.values()].find((s) => s.invite_code === code);
    if (!server) throw new HttpError(404, 'This invite is not valid');
    if (!server.members.has(user.id)) {
      server.members.set(user.id, { role: 'member', joined_at: state.clock.iso(), serverMuted: false });
      core.toServer(server.id, 'members:changed');
    }
    return json({ id: server.id });
  });

  router.add('PATCH', '/api/servers/{serverId}', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.requireOwner(server.id, user.id, 'rename the server');
    const name = text(ctx.body, 'name').trim();
    if (name.length < 1 || name.length > 48) throw new HttpError(400, 'Server names have 1-48 characters');
    server.name = name;
    core.toServer(server.id, 'servers:changed');
    return json({ ok: true });
  });

  router.add('DELETE', '/api/servers/{serverId}', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    if (server.owner_id !== user.id) throw new HttpError(403, 'Only the owner can delete the server');
    const members = [...server.members.keys()];
    for (const channel of state.serverChannels(server.id)) {
      state.channels.delete(channel.id);
      state.messages.delete(channel.id);
    }
    for (const sound of [...state.sounds.values()]) if (sound.server_id === server.id) state.sounds.delete(sound.id);
    state.servers.delete(server.id);
    for (const id of members) {
      core.leaveServerRoom(id, server.id);
      core.toUser(id, 'servers:changed');
    }
    return json({ ok: true });
  });

  router.add('POST', '/api/servers/{serverId}/invite', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.requireOwner(server.id, user.id, 'renew the invite code');
    server.invite_code = Math.random().toString(16).slice(2, 10);
    core.toServer(server.id, 'servers:changed');
    return json({ invite_code: server.invite_code });
  });

  router.add('GET', '/api/servers/{serverId}/members', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.memberOf(server.id, user.id);
    return json(
      [...server.members.entries()].map(([id, m]) => {
        const u = state.user(id);
        return {
          id,
          username: u.username,
          display_name: u.display_name,
          role: m.role,
          avatar_version: u.avatar_version,
          joined_at: m.joined_at,
        };
      }),
    );
  });

  router.add('DELETE', '/api/servers/{serverId}/members/{userId}', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    const targetId = ctx.params.userId!;
    if (targetId === user.id) {
      if (targetId === server.owner_id) throw new HttpError(400, 'The owner cannot leave; delete the server instead');
    } else {
      // The owner removes anyone else; a moderator removes plain members only.
      const actor = state.rank(server.id, user.id);
      const target = state.rank(server.id, targetId);
      if (actor < 1) throw new HttpError(403, 'Only moderators can do that');
      if (actor < 2 && target > 0) throw new HttpError(403, 'Only the owner can remove a moderator or the owner');
    }
    state.memberOf(server.id, targetId);
    server.members.delete(targetId);
    for (const channel of state.serverChannels(server.id)) {
      const before = channel.members.length;
      channel.members = channel.members.filter((m) => m.id !== targetId);
      if (channel.members.length !== before) core.broadcastPresence(channel.id);
    }
    core.leaveServerRoom(targetId, server.id);
    core.toUser(targetId, 'servers:changed');
    core.toServer(server.id, 'members:changed');
    return json({ ok: true });
  });

  router.add('PATCH', '/api/servers/{serverId}/members/{userId}', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    if (server.owner_id !== user.id) throw new HttpError(403, 'Only the owner can change roles');
    const member = state.memberOf(server.id, ctx.params.userId!);
    const role = ctx.body.role;
    if (role !== 'admin' && role !== 'member') throw new HttpError(400, 'role must be admin or member');
    if (member.role === 'owner') throw new HttpError(400, 'The owner keeps the owner role');
    member.role = role;
    core.toServer(server.id, 'members:changed');
    return json({ ok: true });
  });

  router.add('POST', '/api/servers/{serverId}/members/{userId}/voice-mute', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    const member = state.memberOf(server.id, ctx.params.userId!);
    state.requireOutranks(server.id, user.id, ctx.params.userId!);
    member.serverMuted = bool(ctx.body, 'muted');
    for (const channel of state.serverChannels(server.id)) {
      const present = channel.members.find((m) => m.id === ctx.params.userId);
      if (!present) continue;
      present.serverMuted = member.serverMuted;
      core.broadcastPresence(channel.id);
    }
    return json({ ok: true });
  });

  router.add('POST', '/api/servers/{serverId}/members/{userId}/voice-disconnect', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.memberOf(server.id, ctx.params.userId!);
    state.requireOutranks(server.id, user.id, ctx.params.userId!);
    for (const channel of state.serverChannels(server.id)) {
      const before = channel.members.length;
      channel.members = channel.members.filter((m) => m.id !== ctx.params.userId);
      if (channel.members.length !== before) core.broadcastPresence(channel.id);
    }
    return json({ ok: true });
  });

  router.add('POST', '/api/servers/{serverId}/members/{userId}/voice-move', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    const targetId = ctx.params.userId!;
    state.memberOf(server.id, targetId);
    state.requireOutranks(server.id, user.id, targetId);
    const target = state.channel(text(ctx.body, 'channelId'));
    if (target.server_id !== server.id || target.type !== 'voice')
      throw new HttpError(400, 'Not a voice channel of this server');
    core.toUser(targetId, 'voice:move', { channelId: target.id, by: user.display_name });
    // The moved client rejoins in the target; the media server then reports it there.
    for (const channel of state.serverChannels(server.id)) {
      const present = channel.members.find((m) => m.id === targetId);
      if (!present || channel.id === target.id) continue;
      channel.members = channel.members.filter((m) => m.id !== targetId);
      target.members = [...target.members, present];
      core.broadcastPresence(channel.id);
      core.broadcastPresence(target.id);
    }
    return json({ ok: true });
  });

  router.add('GET', '/api/servers/{serverId}/channels', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.memberOf(server.id, user.id);
    return json(state.serverChannels(server.id).map((c) => state.channelRecord(c)));
  });

  router.add('POST', '/api/servers/{serverId}/channels', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.requireOwner(server.id, user.id, 'add channels');
    const type = ctx.body.type;
    if (type !== 'text' && type !== 'voice') throw new HttpError(400, 'type must be text or voice');
    const channel = state.createChannel(server.id, channelName(text(ctx.body, 'name')), type);
    core.toServer(server.id, 'channels:changed', { serverId: server.id });
    return json({ id: channel.id });
  });

  router.add('PATCH', '/api/channels/{channelId}', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = state.channel(ctx.params.channelId!);
    state.requireOwner(channel.server_id, user.id, 'rename channels');
    channel.name = channelName(text(ctx.body, 'name'));
    core.toServer(channel.server_id, 'channels:changed', { serverId: channel.server_id });
    return json({ ok: true });
  });

  router.add('DELETE', '/api/channels/{channelId}', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = state.channel(ctx.params.channelId!);
    state.requireOwner(channel.server_id, user.id, 'delete channels');
    state.channels.delete(channel.id);
    state.messages.delete(channel.id);
    core.toServer(channel.server_id, 'channels:changed', { serverId: channel.server_id });
    return json({ ok: true });
  });
}
