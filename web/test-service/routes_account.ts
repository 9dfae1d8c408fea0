// Sign-in, sign-up, password reset, sessions, two-step verification and the own profile.

import type { Core } from './core';
import { text } from './core';
import { bytes, HttpError, json, type Router } from './http';
import { newCode, newToken } from './state';
import { newTotpSecret, totpValid } from './totp';

const kBadLogin = 'Wrong e-mail, username or password';
const kBadCode = 'That code is not right';

export function addAccountRoutes(router: Router, core: Core): void {
  const { state, config } = core;

  // Whoever lists the person (friends, fellow members) reloads, and so learns the new version.
  const pictureChanged = (userId: string) => {
    for (const friend of state.friendsOf(userId)) core.toUser(friend, 'friends:changed');
    for (const server of state.serversOf(userId)) core.toServer(server.id, 'members:changed');
  };

  const sessionAnswer = (userId: string) => {
    const session = state.openSession(userId);
    return json({ token: session.token, user: state.userRecord(state.user(userId)) });
  };

  router.add('GET', '/api/auth/config', () =>
    json({
      passwordReset: config.passwordReset,
      accessCodeRequired: config.accessCodeRequired,
      publicUrl: config.publicUrl,
    }),
  );

  router.add('POST', '/api/auth/login', (ctx) => {
    const identifier = text(ctx.body, 'identifier');
    const password = text(ctx.body, 'password');
    const user = state.findUserByLogin(identifier);
    if (!user || user.password !== password) throw new HttpError(401, kBadLogin);
    if (user.disabled_at !== null) throw new HttpError(403, 'This account is closed');
    if (user.two_factor_enabled) {
      const challenge = newToken();
      state.challenges.set(challenge, { kind: 'two-factor', userId: user.id });
      return json({ twoFactorRequired: true, challenge });
    }
    return sessionAnswer(user.id);
  });

  router.add('POST', '/api/auth/2fa', (ctx) => {
    const challenge = state.challenges.get(text(ctx.body, 'challenge'));
    if (!challenge || challenge.kind !== 'two-factor') throw new HttpError(400, 'The sign-in expired, start again');
    const user = state.user(challenge.userId);
    if (typeof ctx.body.recoveryCode === 'string') {
      const index = user.recoveryCodes.indexOf(ctx.body.recoveryCode.trim());
      if (index < 0) throw new HttpError(401, kBadCode);
      user.recoveryCodes.splice(index, 1);
    } else if (!user.totpSecret || !totpValid(user.totpSecret, text(ctx.body, 'code'))) {
      throw new HttpError(401, kBadCode);
    }
    state.challenges.delete(text(ctx.body, 'challenge'));
    return sessionAnswer(user.id);
  });

  router.add('POST', '/api/auth/signup', (ctx) => {
    const email = text(ctx.body, 'email').trim();
    const username = text(ctx.body, 'username').trim();
    const password = text(ctx.body, 'password');
    if (!/^[^@\s]+@[^@\s]+$/.test(email)) throw new HttpError(400, 'That is not an e-mail address');
    if (!/^[A-Za-z0-9_.]{2,32}$/.test(username)) throw new HttpError(400, 'Usernames use 2-32 letters, digits, _ or .');
    if (password.length < 8) throw new HttpError(400, 'The password needs at least 8 characters');
    if (state.findUserByLogin(email) || state.findUserByLogin(username)) {
      throw new HttpError(400, 'That e-mail or username is taken');
    }
    const accessCode = typeof ctx.body.accessCode === 'string' ? ctx.body.accessCode : '';
    const invited = [...state.servers.values()].find((s) => s.invite_code === accessCode);
    if (config.accessCodeRequired && !invited && !config.accessCodes.includes(accessCode)) {
      throw new HttpError(403, 'An invite or access code is needed to sign up');
    }
    if (!config.signupVerification) {
      const user = state.createUser({ email, username, password });
      if (invited) invited.members.set(user.id, { role: 'member', joined_at: state.clock.iso(), serverMuted: false });
      return sessionAnswer(user.id);
    }
    const code = newCode();
    const challenge = newToken();
    state.challenges.set(challenge, {
      kind: 'signup',
      email,
      username,
      password,
      code,
      joinServerId: invited?.id ?? null,
    });
    state.sendMail({ to: email, code, purpose: 'signup' });
    return json({ verificationRequired: true, challenge, email });
  });

  router.add('POST', '/api/auth/signup/verify', (ctx) => {
    const key = text(ctx.body, 'challenge');
    const challenge = state.challenges.get(key);
    if (!challenge || challenge.kind !== 'signup') throw new HttpError(400, 'The sign-up expired, start again');
    if (text(ctx.body, 'code').trim() !== challenge.code) throw new HttpError(400, kBadCode);
    if (state.findUserByLogin(challenge.email) || state.findUserByLogin(challenge.username)) {
      throw new HttpError(400, 'That e-mail or username is taken');
    }
    state.challenges.delete(key);
    const user = state.createUser(challenge);
    if (challenge.joinServerId) {
      state.servers.get(challenge.joinServerId)?.members.set(user.id, {
        role: 'member',
        joined_at: state.clock.iso(),
        serverMuted: false,
      });
    }
    return sessionAnswer(user.id);
  });

  router.add('POST', '/api/auth/signup/resend', (ctx) => {
    const challenge = state.challenges.get(text(ctx.body, 'challenge'));
    if (!challenge || challenge.kind !== 'signup') throw new HttpError(400, 'The sign-up expired, start again');
    challenge.code = newCode();
    state.sendMail({ to: challenge.email, code: challenge.code, purpose: 'signup' });
    return json({ ok: true });
  });

  router.add('POST', '/api/auth/forgot', (ctx) => {
    if (!config.passwordReset) throw new HttpError(400, 'Password reset is not available here');
    const email = text(ctx.body, 'email').trim();
    const user = [...state.users.values()].find((u) => u.email.toLowerCase() === email.toLowerCase());
    const code = newCode();
    const challenge = newToken();
    state.challenges.set(challenge, { kind: 'reset', userId: user?.id ?? null, email, code });
    // The answer is the same whether or not the address has an account.
    if (user) state.sendMail({ to: user.email, code, purpose: 'reset' });
    return json({ challenge, email });
  });

  router.add('POST', '/api/auth/forgot/reset', (ctx) => {
    const key = text(ctx.body, 'challenge');
    const challenge = state.challenges.get(key);
    if (!challenge || challenge.kind !== 'reset') throw new HttpError(400, 'The reset expired, start again');
    if (challenge.userId === null || text(ctx.body, 'code').trim() !== challenge.code)
      throw new HttpError(400, kBadCode);
    const password = text(ctx.body, 'password');
    if (password.length < 8) throw new HttpError(400, 'The password needs at least 8 characters');
    state.challenges.delete(key);
    state.user(challenge.userId).password = password;
    core.endSessionsOf(challenge.userId);
    return json({ ok: true });
  });

  router.add('GET', '/api/invites/{code}', (ctx) => {
    const server = [...state.servers.values()].find((s) => s.invite_code === ctx.params.code);
    if (!server) throw new HttpError(404, 'This invite is not valid');
    return json({ name: server.name });
  });

  router.add('POST', '/api/auth/logout', (ctx) => {
    const { session } = core.caller(ctx);
    core.endSession(session.token);
    return json({ ok: true });
  });

  router.add('POST', '/api/auth/logout-others', (ctx) => {
    const { user, session } = core.caller(ctx);
    core.endSessionsOf(user.id, session.token);
    return json({ ok: true });
  });

  router.add('GET', '/api/sessions', (ctx) => {
    const { user, session } = core.caller(ctx);
    return json(
      [...state.sessions.values()]
        .filter((s) => s.userId === user.id)
        .map((s) => ({ created_at: s.created_at, current: s.token === session.token })),
    );
  });

  router.add('POST', '/api/auth/password', (ctx) => {
    const { user, session } = core.caller(ctx);
    if (text(ctx.body, 'currentPassword') !== user.password)
      throw new HttpError(400, 'The current password is not right');
    const next = text(ctx.body, 'newPassword');
    if (next.length < 8) throw new HttpError(400, 'The password needs at least 8 characters');
    user.password = next;
    core.endSessionsOf(user.id, session.token);
    return json({ ok: true });
  });

  router.add('POST', '/api/2fa/setup', (ctx) => {
    const { user } = core.caller(ctx);
    if (user.two_factor_enabled) throw new HttpError(400, 'Two-step verification is already on');
    user.pendingTotpSecret = newTotpSecret();
    const label = encodeURIComponent(`Morvo:${user.username}`);
    return json({
      secret: user.pendingTotpSecret,
      otpauthUrl: `otpauth://totp/${label}?secret=${user.pendingTotpSecret}&issuer=Morvo`,
    });
  });

  router.add('POST', '/api/2fa/enable', (ctx) => {
    const { user } = core.caller(ctx);
    if (!user.pendingTotpSecret) throw new HttpError(400, 'Start the setup first');
    if (!totpValid(user.pendingTotpSecret, text(ctx.body, 'code'))) throw new HttpError(400, kBadCode);
    user.totpSecret = user.pendingTotpSecret;
    user.pendingTotpSecret = null;
    user.two_factor_enabled = true;
    user.recoveryCodes = Array.from({ length: 8 }, () => newToken().slice(0, 10));
    return json({ recoveryCodes: [...user.recoveryCodes] });
  });

  router.add('POST', '/api/2fa/disable', (ctx) => {
    const { user } = core.caller(ctx);
    if (text(ctx.body, 'password') !== user.password) throw new HttpError(400, 'The password is not right');
    user.two_factor_enabled = false;
    user.totpSecret = null;
    user.recoveryCodes = [];
    return json({ ok: true });
  });

  router.add('GET', '/api/me', (ctx) => json(state.userRecord(core.caller(ctx).user)));

  router.add('DELETE', '/api/me', (ctx) => {
    const { user } = core.caller(ctx);
    if (text(ctx.body, 'password') !== user.password) throw new HttpError(400, 'The password is not right');
    if ([...state.servers.values()].some((s) => s.owner_id === user.id)) {
      throw new HttpError(400, 'Delete the servers you own first');
    }
    core.endSessionsOf(user.id);
    for (const server of state.servers.values()) server.members.delete(user.id);
    for (const [conversation, list] of state.messages) {
      state.messages.set(
        conversation,
        list.filter((m) => m.user_id !== user.id),
      );
    }
    state.users.delete(user.id);
    return json({ ok: true });
  });

  router.add('PATCH', '/api/me', (ctx) => {
    const { user } = core.caller(ctx);
    const name = text(ctx.body, 'displayName').trim();
    if (name.length < 1 || name.length > 32) throw new HttpError(400, 'Display names have 1-32 characters');
    user.display_name = name;
    return json(state.userRecord(user));
  });

  router.add('PATCH', '/api/me/profile', (ctx) => {
    const { user } = core.caller(ctx);
    const bio = text(ctx.body, 'bio');
    if (bio.length > 190) throw new HttpError(400, 'The about text is too long');
    user.bio = bio;
    return json(state.userRecord(user));
  });

  router.add('POST', '/api/me/avatar', (ctx) => {
    const { user } = core.caller(ctx);
    if (ctx.raw.length === 0) throw new HttpError(400, 'No picture was sent');
    user.avatar = { bytes: ctx.raw, type: String(ctx.headers['content-type'] ?? 'image/jpeg') };
    // Versions only go up, also after a removal: a client keeps pictures by user and version,
    // and a version given again would show it the picture it kept for the old one.
    user.avatarCounter += 1;
    user.avatar_version = user.avatarCounter;
    pictureChanged(user.id);
    return json(state.userRecord(user));
  });

  router.add('DELETE', '/api/me/avatar', (ctx) => {
    const { user } = core.caller(ctx);
    user.avatar = null;
    user.avatar_version = 0;
    pictureChanged(user.id);
    return json(state.userRecord(user));
  });

  router.add('GET', '/api/users/{userId}/avatar', (ctx) => {
    core.caller(ctx);
    const avatar = state.user(ctx.params.userId!).avatar;
    if (!avatar) throw new HttpError(404, 'No picture');
    return bytes(avatar.bytes, avatar.type);
  });

  router.add('GET', '/api/users/{userId}/profile', (ctx) => {
    const { user: viewer } = core.caller(ctx);
    const u = state.user(ctx.params.userId!);
    return json({
      id: u.id,
      username: u.username,
      display_name: u.display_name,
      avatar_version: u.avatar_version,
      bio: u.bio,
      note: state.notes.get(`${viewer.id}|${u.id}`) ?? '',
      created_at: u.created_at,
    });
  });

  router.add('PATCH', '/api/users/{userId}/note', (ctx) => {
    const { user: viewer } = core.caller(ctx);
    const target = state.user(ctx.params.userId!);
    state.notes.set(`${viewer.id}|${target.id}`, text(ctx.body, 'note'));
    return json({ ok: true });
  });

  router.add('GET', '/api/me/greeting', (ctx) => bytes(core.caller(ctx).user.greeting, 'audio/ogg'));

  router.add('PUT', '/api/me/activity', (ctx) => {
    const { user } = core.caller(ctx);
    const game = ctx.body.game;
    if (game !== null && typeof game !== 'string') throw new HttpError(400, 'game must be a name or null');
    user.game = game;
    for (const channel of state.channels.values()) {
      const member = channel.members.find((m) => m.id === user.id);
      if (!member) continue;
      if (game) member.game = game;
      else delete member.game;
      core.broadcastPresence(channel.id);
    }
    return json({ ok: true });
  });
}
