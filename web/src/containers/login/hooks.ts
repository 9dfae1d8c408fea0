// Hooks of the signed-out screen that talk to the service: the reachability probe, the
// service's sign-in options and the invite-code lookup. Each drops an answer that arrives
// after what it was asked for has changed.

import { useEffect, useState } from 'react';
import type { Reachability } from '../../components/login/ServerAddress';
import { kInviteLookupDelayMs, kInviteLookupMin } from '../../components/login/fields';
import { api, probeHealth } from '../../services/api';
import type { AuthConfig } from '../../services/records';

/** Probes "/health" of the address whenever it changes; an older probe's answer is ignored. */
export function useServerReachability(address: string, probe = probeHealth): Reachability {
  const [state, setState] = useState<{ address: string; result: Reachability }>({ address, result: 'checking' });
  useEffect(() => {
    let current = true;
    probe(address).then(
      (ok) => current && setState({ address, result: ok ? 'ok' : 'down' }),
      () => current && setState({ address, result: 'down' }),
    );
    return () => {
      current = false;
    };
  }, [address, probe]);
  return state.address === address ? state.result : 'checking';
}

/** The service's sign-in options for the address; null until known or when asking failed. */
export function useAuthConfig(address: string): AuthConfig | null {
  const [config, setConfig] = useState<{ address: string; value: AuthConfig } | null>(null);
  useEffect(() => {
    let current = true;
    api.authConfig().then(
      (value) => current && setConfig({ address, value }),
      () => current && setConfig(null),
    );
    return () => {
      current = false;
    };
  }, [address]);
  return config !== null && config.address === address ? config.value : null;
}

/**
 * The server an invite code belongs to: looked up 300 ms after the last change once the trimmed
 * code has 8 characters; cleared by any change of the code or the address.
 */
export function useInviteServer(code: string, address: string, lookup = api.invite): string | null {
  const trimmed = code.trim();
  const [found, setFound] = useState<{ key: string; name: string } | null>(null);
  const key = `${address}\n${trimmed}`;
  useEffect(() => {
    if (trimmed.length < kInviteLookupMin) return undefined;
    let current = true;
    const timer = setTimeout(() => {
      lookup(trimmed).then(
        (answer) => current && typeof answer.name === 'string' && setFound({ key, name: answer.name }),
        () => undefined,
      );
    }, kInviteLookupDelayMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [key, trimmed, lookup]);
  return found !== null && found.key === key ? found.name : null;
}
