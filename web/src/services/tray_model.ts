// What the tray shows, computed from the stores: the icon's state, the tooltip and the menu.
// The native side draws the icon and builds the menu; it handles "open" and "quit" itself and
// reports every other entry back as "tray-action".

import { translate } from '../i18n/translate';
import type { ServerChannel } from './records';
import type { VoiceState } from '../stores/voice';

export type TrayState = 'idle' | 'in' | 'speaking' | 'muted' | 'deafened';

export interface TrayEntry {
  id: string;
  label: string;
  enabled?: boolean;
  checked?: boolean;
}

export interface TrayModel {
  state: TrayState;
  tooltip: string;
  entries: TrayEntry[];
}

export const traySeparator: TrayEntry = { id: '', label: '' };

export type TrayVoice = Pick<
  VoiceState,
  'status' | 'channelId' | 'muted' | 'serverMuted' | 'deafened' | 'participants'
>;

function stateAndWord(voice: TrayVoice): [TrayState, string | null] {
  if (voice.status === 'idle') return ['idle', null];
  if (voice.deafened) return ['deafened', translate('ses ve mikrofon kapalı')];
  if (voice.muted || voice.serverMuted) return ['muted', translate('mikrofon kapalı')];
  if (voice.participants.some((p) => p.isLocal && p.speaking)) return ['speaking', translate('sesin gidiyor')];
  return ['in', null];
}

export function trayMenuState(voice: TrayVoice, channels: ReadonlyArray<ServerChannel>): TrayModel {
  const [state, word] = stateAndWord(voice);
  const inCall = voice.status !== 'idle';
  const channelName = channels.find((c) => c.id === voice.channelId)?.name ?? translate('Ses kanalı');
  const tooltip = ['Morvo', ...(inCall ? [channelName] : []), ...(word ? [word] : [])].join(' · ');
  const entries: TrayEntry[] = [{ id: 'open', label: translate("Morvo'ı aç") }, traySeparator];
  if (inCall) {
    entries.push(
      {
        id: 'channel',
        label: translate('{channel} · {count} kişi', { channel: channelName, count: voice.participants.length }),
        enabled: false,
      },
      {
        id: 'mute',
        label: translate('Mikrofon kapalı'),
        enabled: !voice.serverMuted,
        checked: voice.muted || voice.deafened,
      },
      { id: 'deafen', label: translate('Ses kapalı'), checked: voice.deafened },
      { id: 'leave', label: translate('Kanaldan ayrıl') },
      traySeparator,
    );
  }
  entries.push(
    { id: 'update', label: translate('Güncelleme denetle') },
    { id: 'settings', label: translate('Ayarlar') },
    traySeparator,
    { id: 'quit', label: translate("Morvo'dan çık") },
  );
  return { state, tooltip, entries };
}

export interface TrayUpdateArgs {
  state: TrayState | null;
  tooltip: string | null;
  entries: TrayEntry[] | null;
}

/**
 * Sends only what changed since the last update; the first update sends everything. A failed
 * send is not taken back: the next change sends again only what differs from what was sent.
 */
export function createTraySender() {
  let last = { state: '', tooltip: '', entries: '' };
  return (model: TrayModel): TrayUpdateArgs | null => {
    const entriesText = JSON.stringify(model.entries);
    const args: TrayUpdateArgs = {
      state: model.state !== last.state ? model.state : null,
      tooltip: model.tooltip !== last.tooltip ? model.tooltip : null,
      entries: entriesText !== last.entries ? model.entries : null,
    };
    if (args.state === null && args.tooltip === null && args.entries === null) return null;
    last = { state: model.state, tooltip: model.tooltip, entries: entriesText };
    return args;
  };
}
