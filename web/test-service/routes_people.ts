// Friends, blocks and the service administration.

import { bool, text, type Core } from './core';
import { HttpError, json, type Router } from './http';
import type { UserRec } from './state';

export function addPeopleRoutes(router: Router, core: Core, isOnline: (userId: string) => boolean): void {
  const { state } = core;

  const person = (u: UserRec) => ({
    id: u.id,
    username: u.username,
    display_name: u.display_name,
    avatar_version: u.avatar_version,
    online: isOnline(u.id),
    in_voice: state.inVoice(u.id),
  });

  const changed = (...ids: string[]) => ids.forEach((id) => core.toUser(id, 'friends:changed'));

  router.add('GET', '/api/friends', (ctx) => {
    const { user } = core.caller(ctx);
    const all = [...state.users.values()];
    return json({
      friends: all.filter((u) => state.areFriends(user.id, u.id)).map(person),
      incoming: all.filter((u) => state.requests.has(`${u.id}|${user.id}`)).map(person),
      outgoing: all.filter((u) => state.requests.has(`${user.id}|${u.id}`)).map(person),
      blocked: all.filter((u) => state.blocks.has(`${user.id}|${u.id}`)).map(person),
    });
  });

  router.add('POST', '/api/friends/requests', (ctx) => {
    const { user } = core.caller(ctx);
    const wanted = text(ctx.body, 'username').trim().toLowerCase();
    const other = [...state.users.values()].find((u) => u.username.toLowerCase() === wanted);
    if (!other || other.id === user.id) throw new HttpError(404, 'No user with that username');
    if (state.blocked(user.id, other.id)) throw new HttpError(403, 'You cannot add this person');
    if (state.areFriends(user.id, other.id)) throw new HttpError(400, 'You are already friends');
    let status = 'pending';
    if (state.requests.has(`${other.id}|${user.id}`)) {
      state.befriend(user.id, other.id);
      status = 'accepted';
    } else {
      state.requests.add(`${user.id}|${other.id}`);
    }
    changed(user.id, other.id);
    return json({ status, user: person(other) });
  });

  router.add('POST', '/api/friends/{userId}/accept', (ctx) => {
    const { user } = core.caller(ctx);
    const other = state.user(ctx.params.userId!);
    if (!state.requests.has(`${other.id}|${user.id}`)) throw new HttpError(400, 'There is no request to accept');
    state.befriend(user.id, other.id);
    changed(user.id, other.id);
    return json({ ok: true });
  });

  router.add('DELETE', '/api/friends/{userId}', (ctx) => {
    const { user } = core.caller(ctx);
    const other = state.user(ctx.params.userId!);
    state.unfriend(user.id, other.id);
    changed(user.id, other.id);
    return json({ ok: true });
  });

  router.add('POST', '/api/blocks/{userId}', (ctx) => {
    const { user } = core.caller(ctx);
    const other = state.user(ctx.params.userId!);
    if (other.id === user.id) throw new HttpError(400, 'You cannot block yourself');
    state.unfriend(user.id, other.id);
    state.blocks.add(`${user.id}|${other.id}`);
    changed(user.id, other.id);
    return json({ ok: true });
  });

  router.add('DELETE', '/api/blocks/{userId}', (ctx) => {
    const { user } = core.caller(ctx);
    const other = state.user(ctx.params.userId!);
    state.blocks.delete(`${user.id}|${other.id}`);
    changed(user.id, other.id);
    return json({ ok: true });
  });

  const admin = (ctx: Parameters<Core['caller']>[0]) => {
    const { user } = core.caller(ctx);
    if (!user.is_admin) throw new HttpError(403, 'Only administrators can do that');
    return user;
  };

  router.add('GET', '/api/admin/accounts', (ctx) => {
    admin(ctx);
    return json(
      [...state.users.values()].map((u) => ({
        id: u.id,
        username: u.username,
        display_name: u.display_name,
        email: u.email,
        is_admin: u.is_admin,
        disabled_at: u.disabled_at,
        created_at: u.created_at,
      })),
    );
  });

  router.add('POST', '/api/admin/accounts/{userId}/disabled', (ctx) => {
    const me = admin(ctx);
    const target = state.user(ctx.params.userId!);
    if (target.id === me.id) throw new HttpError(400, 'You cannot close your own account here');
    const disabled = bool(ctx.body, 'disabled');
    target.disabled_at = disabled ? (target.disabled_at ?? state.clock.iso()) : null;
    if (disabled) core.endSessionsOf(target.id);
    return json({ ok: true });
  });

  router.add('GET', '/api/admin/reports', (ctx) => {
    admin(ctx);
    return json([...state.reports.values()]);
  });

  router.add('POST', '/api/admin/reports/{reportId}/resolve', (ctx) => {
    admin(ctx);
    const report = state.reports.get(ctx.params.reportId!);
    if (!report) throw new HttpError(404, 'No such report');
    report.resolved_at = report.resolved_at ?? state.clock.iso();
    return json({ ok: true });
  });
}
