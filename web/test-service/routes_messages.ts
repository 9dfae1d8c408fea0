// Channel and direct messages, attachments, reactions, search and reports.

import { bool, text, type Core } from './core';
import { bytes, HttpError, json, type RequestContext, type Router } from './http';
import { dmKey, type MessageRec, type UserRec } from './state';

const kMaxContent = 4000;
const kMaxAttachments = 4;
// The largest picture a message may carry; the page shrinks or re-encodes anything bigger.
const kMaxPictureBytes = 4 * 1024 * 1024;

export function addMessageRoutes(router: Router, core: Core): void {
  const { state } = core;

  const textChannelFor = (ctx: RequestContext, userId: string) => {
    const channel = state.channel(ctx.params.channelId!);
    state.memberOf(channel.server_id, userId);
    return channel;
  };

  const dmPeerFor = (ctx: RequestContext, user: UserRec) => {
    const peer = state.user(ctx.params.userId!);
    if (peer.id === user.id) throw new HttpError(400, 'You cannot message yourself');
    return peer;
  };

  const checkDmAllowed = (user: UserRec, peer: UserRec) => {
    if (state.blocked(user.id, peer.id)) throw new HttpError(403, 'You cannot message this person');
    if (!state.areFriends(user.id, peer.id)) throw new HttpError(403, 'You can only message friends');
  };

  const newMessage = (ctx: RequestContext, user: UserRec, conversation: string): MessageRec => {
    const content = typeof ctx.body.content === 'string' ? ctx.body.content : '';
    const ids = ctx.body.attachments;
    if (!Array.isArray(ids) || ids.some((id) => typeof id !== 'string')) {
      throw new HttpError(400, 'attachments must be a list of ids');
    }
    if (ids.length > kMaxAttachments) throw new HttpError(400, `At most ${kMaxAttachments} pictures per message`);
    if (content.trim() === '' && ids.length === 0) throw new HttpError(400, 'The message is empty');
    if (content.length > kMaxContent) throw new HttpError(400, 'The message is too long');
    const attachments = (ids as string[]).map((id) => {
      const a = state.attachments.get(id);
      if (!a || a.owner !== user.id || a.conversation !== conversation || a.used) {
        throw new HttpError(400, 'Unknown attachment');
      }
      a.used = true;
      return { id: a.id, width: a.width, height: a.height };
    });
    let replyTo: MessageRec['reply_to'] = null;
    if (ctx.body.replyTo !== undefined) {
      const quoted = state.findMessage(text(ctx.body, 'replyTo'));
      if (quoted.conversation !== conversation) throw new HttpError(400, 'The quoted message is elsewhere');
      replyTo = { author_name: quoted.author_name, content: quoted.content };
    }
    const message: MessageRec = {
      id: state.id('m'),
      conversation,
      user_id: user.id,
      author_name: user.display_name,
      content,
      created_at: state.clock.iso(),
      edited_at: null,
      reply_to: replyTo,
      reactions: [],
      attachments,
    };
    state.conversationMessages(conversation).push(message);
    return message;
  };

  const before = (ctx: RequestContext) => (ctx.query.before === undefined ? undefined : ctx.query.before);

  /** Tells everyone who sees the message's conversation, each with their own record. */
  const announce = (message: MessageRec, event: string) => {
    if (message.conversation.startsWith('dm:')) {
      for (const id of message.conversation.split(':').slice(1))
        core.toUser(id, event, state.messageRecord(message, id));
    } else {
      const channel = state.channel(message.conversation);
      core.toServer(channel.server_id, event, state.messageRecord(message, ''));
    }
  };

  const announceDeleted = (message: MessageRec) => {
    if (message.conversation.startsWith('dm:')) {
      for (const id of message.conversation.split(':').slice(1)) {
        core.toUser(id, 'message:deleted', { channelId: state.messageRecord(message, id).channel_id, id: message.id });
      }
    } else {
      const channel = state.channel(message.conversation);
      core.toServer(channel.server_id, 'message:deleted', { channelId: channel.id, id: message.id });
    }
  };

  const upload = (ctx: RequestContext, owner: string, conversation: string) => {
    const width = Number(ctx.query.width);
    const height = Number(ctx.query.height);
    if (!Number.isInteger(width) || !Number.isInteger(height) || width <= 0 || height <= 0) {
      throw new HttpError(400, 'width and height are required');
    }
    if (ctx.raw.length === 0) throw new HttpError(400, 'No picture was sent');
    if (ctx.raw.length > kMaxPictureBytes) throw new HttpError(400, 'The picture is too large');
    const id = state.id('a');
    state.attachments.set(id, {
      id,
      conversation,
      owner,
      width,
      height,
      type: String(ctx.headers['content-type'] ?? 'application/octet-stream'),
      bytes: ctx.raw,
      used: false,
    });
    return json({ id });
  };

  router.add('GET', '/api/channels/{channelId}/messages', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = textChannelFor(ctx, user.id);
    return json(state.page(channel.id, before(ctx)).map((m) => state.messageRecord(m, user.id)));
  });

  router.add('POST', '/api/channels/{channelId}/messages', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = textChannelFor(ctx, user.id);
    const message = newMessage(ctx, user, channel.id);
    core.toServer(channel.server_id, 'message:new', {
      ...state.messageRecord(message, user.id),
      server_id: channel.server_id,
    });
    return json(state.messageRecord(message, user.id));
  });

  router.add('PATCH', '/api/messages/{messageId}', (ctx) => {
    const { user } = core.caller(ctx);
    const message = state.findMessage(ctx.params.messageId!);
    if (message.user_id !== user.id) throw new HttpError(403, 'You can only edit your own messages');
    const content = text(ctx.body, 'content');
    if (content.trim() === '' && message.attachments.length === 0) throw new HttpError(400, 'The message is empty');
    if (content.length > kMaxContent) throw new HttpError(400, 'The message is too long');
    message.content = content;
    message.edited_at = state.clock.iso();
    announce(message, 'message:updated');
    return json(state.messageRecord(message, user.id));
  });

  router.add('DELETE', '/api/messages/{messageId}', (ctx) => {
    const { user } = core.caller(ctx);
    const message = state.findMessage(ctx.params.messageId!);
    if (message.conversation.startsWith('dm:')) throw new HttpError(400, 'Use the direct-message address');
    const channel = state.channel(message.conversation);
    if (message.user_id !== user.id) state.requireModerator(channel.server_id, user.id);
    const list = state.conversationMessages(message.conversation);
    list.splice(list.indexOf(message), 1);
    announceDeleted(message);
    return json({ ok: true });
  });

  router.add('PUT', '/api/messages/{messageId}/reactions', (ctx) => {
    const { user } = core.caller(ctx);
    const message = state.findMessage(ctx.params.messageId!);
    if (!state.canSeeConversation(message.conversation, user.id))
      throw new HttpError(403, 'You cannot see this message');
    const emoji = text(ctx.body, 'emoji');
    if (emoji.length === 0 || emoji.length > 16) throw new HttpError(400, 'Not an emoji');
    const on = bool(ctx.body, 'on');
    let reaction = message.reactions.find((r) => r.emoji === emoji);
    if (on && !reaction) message.reactions.push((reaction = { emoji, user_ids: [] }));
    if (reaction) {
      reaction.user_ids = reaction.user_ids.filter((id) => id !== user.id);
      if (on) reaction.user_ids.push(user.id);
      if (reaction.user_ids.length === 0) message.reactions.splice(message.reactions.indexOf(reaction), 1);
    }
    announce(message, 'message:updated');
    return json(state.messageRecord(message, user.id));
  });

  router.add('GET', '/api/servers/{serverId}/messages/search', (ctx) => {
    const { user } = core.caller(ctx);
    const server = state.server(ctx.params.serverId!);
    state.memberOf(server.id, user.id);
    const q = (ctx.query.q ?? '').trim().toLowerCase();
    if (q.length < 2) throw new HttpError(400, 'Type at least two letters');
    const hits = state
      .serverChannels(server.id)
      .flatMap((c) => state.conversationMessages(c.id).map((m) => ({ m, c })))
      .filter(({ m }) => m.content.toLowerCase().includes(q))
      .sort((a, b) => (a.m.created_at < b.m.created_at ? 1 : -1))
      .slice(0, 50);
    return json(
      hits.map(({ m, c }) => ({
        id: m.id,
        channel_id: c.id,
        channel_name: c.name,
        author_name: m.author_name,
        content: m.content,
        created_at: m.created_at,
      })),
    );
  });

  router.add('POST', '/api/channels/{channelId}/attachments', (ctx) => {
    const { user } = core.caller(ctx);
    const channel = textChannelFor(ctx, user.id);
    return upload(ctx, user.id, channel.id);
  });

  router.add('GET', '/api/attachments/{attachmentId}', (ctx) => {
    const { user } = core.caller(ctx);
    const a = state.attachments.get(ctx.params.attachmentId!);
    if (!a) throw new HttpError(404, 'No such picture');
    if (!state.canSeeConversation(a.conversation, user.id)) throw new HttpError(403, 'You cannot see this picture');
    return bytes(a.bytes, a.type);
  });

  router.add('GET', '/api/dms/{userId}/messages', (ctx) => {
    const { user } = core.caller(ctx);
    const peer = dmPeerFor(ctx, user);
    return json(state.page(dmKey(user.id, peer.id), before(ctx)).map((m) => state.messageRecord(m, user.id)));
  });

  router.add('POST', '/api/dms/{userId}/messages', (ctx) => {
    const { user } = core.caller(ctx);
    const peer = dmPeerFor(ctx, user);
    checkDmAllowed(user, peer);
    if (ctx.body.replyTo !== undefined) throw new HttpError(400, 'Direct messages have no replies');
    const message = newMessage(ctx, user, dmKey(user.id, peer.id));
    core.toUser(peer.id, 'dm:new', state.messageRecord(message, peer.id));
    core.toUser(user.id, 'dm:new', state.messageRecord(message, user.id));
    return json(state.messageRecord(message, user.id));
  });

  router.add('POST', '/api/dms/{userId}/attachments', (ctx) => {
    const { user } = core.caller(ctx);
    const peer = dmPeerFor(ctx, user);
    checkDmAllowed(user, peer);
    return upload(ctx, user.id, dmKey(user.id, peer.id));
  });

  router.add('DELETE', '/api/dms/messages/{messageId}', (ctx) => {
    const { user } = core.caller(ctx);
    const message = state.findMessage(ctx.params.messageId!);
    if (!message.conversation.startsWith('dm:')) throw new HttpError(400, 'Not a direct message');
    if (message.user_id !== user.id) throw new HttpError(403, 'You can only delete your own messages');
    const list = state.conversationMessages(message.conversation);
    list.splice(list.indexOf(message), 1);
    announceDeleted(message);
    return json({ ok: true });
  });

  router.add('POST', '/api/reports', (ctx) => {
    const { user } = core.caller(ctx);
    const message = state.findMessage(text(ctx.body, 'messageId'));
    if (!state.canSeeConversation(message.conversation, user.id))
      throw new HttpError(403, 'You cannot see this message');
    const reason = text(ctx.body, 'reason').trim();
    if (reason.length === 0 || reason.length > 1000) throw new HttpError(400, 'Say briefly what happened');
    const author = state.users.get(message.user_id);
    const channel = state.channels.get(message.conversation);
    const id = state.id('r');
    state.reports.set(id, {
      id,
      about_user_id: message.user_id,
      about_name: author?.display_name ?? message.author_name,
      reporter_name: user.display_name,
      created_at: state.clock.iso(),
      ...(channel ? { place: `#${channel.name}` } : {}),
      reason,
      excerpt: message.content,
      resolved_at: null,
    });
    return json({ ok: true });
  });
}
