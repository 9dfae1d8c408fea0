// Pure rules of a call: when the microphone may send, what the others are told, how the native
// engine's participant list becomes the store's, and how key codes are shown.

import type { VoiceParticipant, VoiceState } from '../stores/voice';

type MicFields = Pick<VoiceState, 'muted' | 'serverMuted' | 'deafened' | 'inputMode' | 'pttHeld'>;

/** The microphone sends: nobody silenced it and, in push-to-talk, the key is held. */
export function isMicOn(s: MicFields): boolean {
  return !s.muted && !s.serverMuted && !s.deafened && (s.inputMode === 'voice' || s.pttHeld);
}

/** What the others see as muted (published as the participant attribute "silenced"). */
export function isSilenced(s: Pick<VoiceState, 'muted' | 'serverMuted' | 'deafened'>): boolean {
  return s.muted || s.serverMuted || s.deafened;
}

/** The dock and stage draw the microphone off. */
export function micShownOff(s: Pick<VoiceState, 'muted' | 'deafened'>): boolean {
  return s.muted || s.deafened;
}

/** One participant as the native "state" event sends it. */
export interface NativeParticipant {
  id: string;
  name?: string;
  isLocal?: boolean;
  micEnabled?: boolean;
  speaking?: boolean;
  attributes?: Record<string, string>;
}

/**
 * The store's participant list from a native "state" event. The local entry is muted whenever
 * the user is silenced in any way (own mute, deafened, or by a moderator) and speaks while the
 * native level said so recently; a remote entry is muted by its "silenced" attribute when it
 * has one, else by its microphone being off.
 */
export function participantsFromState(
  list: ReadonlyArray<NativeParticipant>,
  self: Pick<VoiceState, 'muted' | 'serverMuted' | 'deafened'>,
  localSpeaking: boolean,
): VoiceParticipant[] {
  return list.map((p) => {
    const isLocal = p.isLocal === true;
    const silenced = p.attributes?.silenced;
    return {
      id: p.id,
      name: p.name ? p.name : p.id,
      isLocal,
      muted: isLocal ? isSilenced(self) : silenced !== undefined ? silenced === '1' : p.micEnabled !== true,
      speaking: isLocal ? localSpeaking : p.speaking === true,
    };
  });
}

/** Who came and who went between two participant lists. */
export function arrivalsAndDepartures(
  before: ReadonlyArray<{ id: string }>,
  after: ReadonlyArray<{ id: string }>,
): { joined: boolean; left: boolean } {
  const was = new Set(before.map((p) => p.id));
  const now = new Set(after.map((p) => p.id));
  return { joined: [...now].some((id) => !was.has(id)), left: [...was].some((id) => !now.has(id)) };
}

export type HotkeyId = 'ptt' | 'mute' | 'deafen';

/** The keys to watch: push-to-talk only in push-to-talk mode; bindings without a key are dropped. */
export function shortcutBindings(
  s: Pick<VoiceState, 'inputMode' | 'pttKey' | 'muteKey' | 'deafenKey'>,
): Array<[HotkeyId, string]> {
  const all: Array<[HotkeyId, string | null]> = [
    ['ptt', s.inputMode === 'ptt' ? s.pttKey : null],
    ['mute', s.muteKey],
    ['deafen', s.deafenKey],
  ];
  return all.filter((b): b is [HotkeyId, string] => typeof b[1] === 'string' && b[1] !== '');
}

/** "KeyV" -> "V", "Digit4" -> "4", "Backquote" -> "`", anything else as it is. */
export function keyLabel(code: string): string {
  if (code === 'Backquote') return '`';
  return code.replace(/^Key/, '').replace(/^Digit/, '');
}
