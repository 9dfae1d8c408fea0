// Facts about a person drawn from the loaded lists: the user's relation to them, and what the
// voice channels of the current server say about them.

import type { Relation } from '../../components/servers/MemberMenu';
import type { Id, Relations, ServerChannel } from '../../services/records';

export function relationOf(relations: Relations, userId: Id): Relation {
  if (relations.friends.some((p) => p.id === userId)) return 'friend';
  if (relations.incoming.some((p) => p.id === userId)) return 'incoming';
  if (relations.outgoing.some((p) => p.id === userId)) return 'outgoing';
  if (relations.blocked.some((p) => p.id === userId)) return 'blocked';
  return 'none';
}

export interface VoiceFacts {
  /** The voice channel listing the person, or null. */
  channelId: Id | null;
  serverMuted: boolean;
  game: string | null;
}

/** What any channel lists for the person: where they are, the moderator mute, their game. */
export function voiceFactsOf(channels: ReadonlyArray<ServerChannel>, userId: Id): VoiceFacts {
  const facts: VoiceFacts = { channelId: null, serverMuted: false, game: null };
  for (const channel of channels) {
    for (const member of channel.members) {
      if (member.id !== userId) continue;
      facts.channelId ??= channel.id;
      if (member.serverMuted) facts.serverMuted = true;
      if (member.game) facts.game ??= member.game;
    }
  }
  return facts;
}

export interface PresentPerson {
  id: Id;
  name: string;
  muted: boolean;
  speaking: boolean;
}

/**
 * Who a voice channel shows: the call's live participants in the user's own channel once the
 * call is past "connecting", else the service's list, shown as neither muted nor speaking.
 */
export function peopleInVoice(
  channel: ServerChannel,
  call: { channelId: Id | null; status: string; participants: ReadonlyArray<PresentPerson> },
): PresentPerson[] {
  if (call.channelId === channel.id && call.status !== 'connecting' && call.status !== 'idle') {
    return call.participants.map((p) => ({ id: p.id, name: p.name, muted: p.muted, speaking: p.speaking }));
  }
  return channel.members.map((m) => ({ id: m.id, name: m.name, muted: false, speaking: false }));
}
