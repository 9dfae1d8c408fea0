// Which view fills the main area, and when the first text channel opens by itself: plain
// functions of the store state, so the rules are tested without rendering.

import type { AppData } from '../stores/app';
import type { Person, ServerChannel } from '../services/records';
import type { VoiceStatus } from '../stores/voice';

export type MainViewChoice =
  | { kind: 'dm'; peer: Person }
  | { kind: 'friends' }
  | { kind: 'text'; channel: ServerChannel }
  | { kind: 'stage' };

type ViewState = Pick<AppData, 'home' | 'activeDmUserId' | 'relations' | 'activeTextChannelId' | 'channels'>;

export function mainViewOf(state: ViewState): MainViewChoice {
  if (state.home) {
    const peer = state.relations.friends.find((f) => f.id === state.activeDmUserId);
    return peer ? { kind: 'dm', peer } : { kind: 'friends' };
  }
  const channel = state.channels.find((c) => c.id === state.activeTextChannelId);
  return channel ? { kind: 'text', channel } : { kind: 'stage' };
}

/**
 * The channel to open when nothing is open and no call runs: the first text channel in the
 * order the service gave; null when nothing should change.
 */
export function firstTextChannelToOpen(
  channels: ReadonlyArray<ServerChannel>,
  activeTextChannelId: string | null,
  voiceStatus: VoiceStatus,
): string | null {
  if (activeTextChannelId !== null || voiceStatus !== 'idle') return null;
  return channels.find((c) => c.type === 'text')?.id ?? null;
}
