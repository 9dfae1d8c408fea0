// Voice room tokens, screen sharing, soundboard sounds and call diagnostics.

import { randomBytes } from 'node:crypto';
import type { Core } from './core';
import { bytes, HttpError, json, type Router } from './http';
import { mintRoomToken } from './room_token';

const kMaxSoundBytes = 1024 * 1024;

export function addMediaRoutes(router: Router, core: Core): void {
  const { state, config } = core;

  const voiceChannelFor = (channelId: string, userId: string) => {
    const channel = state.channel(channelId);
    state.memberOf(channel.server_id, userId);
    if (channel.type !== 'voice') throw new HttpError(400, 'Not a voice channel');
    return channel;
  };

  const roomToken = () => `room-${randomBytes(12).toString('hex')}`;

  // A share's room is its channel's own: the picture, its sound and the watchers meet there,
  // each under an identity of its own so the sharer's two connections do not replace each other.
  const screenRoom = (channelId: string) => `screen-${channelId}`;
  const shareToken = (
    user: { id: string; display_name: string },
    channelId: string,
    part: string,
    canPublish: boolean,
  ) =>
    config.mediaApiKey
      ? mintRoomToken({
          apiKey: config.mediaApiKey,
          apiSecret: config.mediaApiSecret,
          identity: `${user.id}:${part}`,
          name: user.display_name,
          room: screenRoom(channelId),
          canPublish,
        })
      : roomToken();

  router.add('POST', '/api/channels/{channelId}/token', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = voiceChannelFor(ctx.params.channelId!, user.id);
    const member = state.memberOf(channel.server_id, user.id);
    const token = config.mediaApiKey
      ? mintRoomToken({
          apiKey: config.mediaApiKey,
          apiSecret: config.mediaApiSecret,
          identity: user.id,
          name: user.display_name,
          room: channel.id,
        })
      : roomToken();
    return json({ token, url: config.mediaUrl, serverMuted: member.serverMuted });
  });

  router.add('GET', '/api/screen/quota', (ctx) => {
    const { user } = core.caller(ctx);
    const serverId = ctx.query.serverId;
    const server = serverId ? state.server(serverId) : null;
    if (server) state.memberOf(server.id, user.id);
    const now = new Date();
    const resets = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + 1, 1));
    return json({
      limitMinutes: config.screenLimitMinutes,
      usedBytes: 0,
      budgetBytes: config.screenBudgetBytes,
      watchSecondsLeft: config.watchSecondsLeft,
      sharers: server ? [...server.sharers] : [],
      resetsAt: resets.toISOString(),
    });
  });

  router.add('POST', '/api/channels/{channelId}/screen/start', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = voiceChannelFor(ctx.params.channelId!, user.id);
    if (channel.screen && channel.screen.sharer.id !== user.id)
      throw new HttpError(400, 'Someone is already sharing here');
    if (config.watchSecondsLeft <= 0) throw new HttpError(403, 'The sharing allowance for this month is used up');
    channel.screen = {
      sharer: { id: user.id, name: user.display_name },
      viewers: [],
      endsAt: new Date(state.clock.now() + config.screenLimitMinutes * 60_000).toISOString(),
    };
    const server = state.server(channel.server_id);
    if (!server.sharers.includes(user.display_name)) server.sharers.push(user.display_name);
    core.toServer(channel.server_id, 'screen', { channelId: channel.id, screen: state.channelRecord(channel).screen });
    return json({
      token: shareToken(user, channel.id, 'screen', true),
      audioToken: shareToken(user, channel.id, 'screen-audio', true),
      url: config.mediaUrl,
      kbps: 2500,
    });
  });

  router.add('POST', '/api/channels/{channelId}/screen/watch', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = voiceChannelFor(ctx.params.channelId!, user.id);
    if (!channel.screen) throw new HttpError(400, 'Nobody is sharing here');
    if (!channel.screen.viewers.includes(user.id)) channel.screen.viewers.push(user.id);
    core.toServer(channel.server_id, 'screen', { channelId: channel.id, screen: state.channelRecord(channel).screen });
    return json({ token: shareToken(user, channel.id, 'watch', false), url: config.mediaUrl });
  });

  router.add('POST', '/api/channels/{channelId}/screen/stop', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = voiceChannelFor(ctx.params.channelId!, user.id);
    const screen = channel.screen;
    if (!screen) return json({ ok: true });
    if (screen.sharer.id !== user.id) state.requireModerator(channel.server_id, user.id);
    channel.screen = null;
    core.toServer(channel.server_id, 'screen', {
      channelId: channel.id,
      screen: null,
      ended: 'stopped',
      sharer: { name: screen.sharer.name },
    });
    return json({ ok: true });
  });

  router.add('GET', '/api/servers/{serverId}/sounds', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.memberOf(server.id, user.id);
    return json(
      [...state.sounds.values()]
        .filter((s) => s.server_id === server.id)
        .map((s) => ({ id: s.id, name: s.name, created_by: s.created_by })),
    );
  });

  router.add('POST', '/api/servers/{serverId}/sounds', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.memberOf(server.id, user.id);
    const name = (ctx.query.name ?? '').trim();
    if (name.length < 1 || name.length > 40) throw new HttpError(400, 'Sound names have 1-40 characters');
    if (ctx.raw.length === 0) throw new HttpError(400, 'No sound was sent');
    if (ctx.raw.length > kMaxSoundBytes) throw new HttpError(400, 'The file is too large (1 MB at most)');
    const id = state.id('snd');
    state.sounds.set(id, {
      id,
      server_id: server.id,
      name,
      created_by: user.id,
      type: String(ctx.headers['content-type'] || 'application/octet-stream'),
      bytes: ctx.raw,
    });
    core.toServer(server.id, 'sounds:changed', { serverId: server.id });
    return json({ id });
  });

  router.add('GET', '/api/sounds/{soundId}', (ctx) => {
    const { user } = core.caller(ctx);
    const sound = state.sounds.get(ctx.params.soundId!);
    if (!sound) throw new HttpError(404, 'No such sound');
    state.memberOf(sound.server_id, user.id);
    return bytes(sound.bytes, sound.type);
  });

  router.add('DELETE', '/api/sounds/{soundId}', (ctx) => {
    const { user } = core.caller(ctx);
    const sound = state.sounds.get(ctx.params.soundId!);
    if (!sound) throw new HttpError(404, 'No such sound');
    if (sound.created_by !== user.id) state.requireModerator(sound.server_id, user.id);
    state.sounds.delete(sound.id);
    core.toServer(sound.server_id, 'sounds:changed', { serverId: sound.server_id });
    return json({ ok: true });
  });

  router.add('POST', '/api/diagnostics', (ctx) => {
    const { user } = core.caller(ctx);
    const samples = ctx.body.samples;
    if (!Array.isArray(samples)) throw new HttpError(400, 'samples must be a list');
    state.diagnostics.push(...samples.map((s) => ({ userId: user.id, sample: s })));
    return json({ ok: true });
  });
}
