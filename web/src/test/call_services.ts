// What the voice controller reaches outside the page during a call, stood in for in unit tests:
// the service's voice tokens and diagnostics, and the tone synthesiser (which needs an audio
// context a test page does not have). Messages are set to the source language, which the tests
// compare against.

import { vi } from 'vitest';
import type { VoiceGrant } from '../services/records';
import type { ToneName } from '../services/tones';

export interface CallServices {
  /** A channel's voice token answer by channel id; a channel without one is granted `grant(id)`. */
  grants: Map<string, () => Promise<VoiceGrant>>;
  /** The tones played, in order. */
  tones: ToneName[];
}

export const grant = (channel: string): VoiceGrant => ({
  token: `token-${channel}`,
  url: 'ws://media.test',
  serverMuted: false,
});

/**
 * Puts the stand-ins into the modules loaded from now on: call it after `vi.resetModules()` and
 * before loading the controller. `vi.restoreAllMocks()` takes the service's ones out again.
 */
export async function standInForCallServices(): Promise<CallServices> {
  const services: CallServices = { grants: new Map(), tones: [] };
  const { api } = await import('../services/api');
  vi.spyOn(api, 'voiceToken').mockImplementation((id) => services.grants.get(id)?.() ?? Promise.resolve(grant(id)));
  vi.spyOn(api, 'reportDiagnostics').mockResolvedValue(undefined);
  (await import('../services/tones')).provideTonePlayer((name) => services.tones.push(name));
  (await import('../stores/language')).useLanguage.setState({ language: 'tr' });
  return services;
}
