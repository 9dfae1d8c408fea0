// Signing out clears what belonged to the account. Every store that holds account data registers
// here with its initial state and the few fields that outlive a session; everything else goes
// back to its initial value, so a field added later is cleared by default and keeping one is a
// decision written next to the store.

import type { StoreApi } from 'zustand';

interface SignedInDomain {
  name: string;
  last: boolean;
  reset(): void;
}

export interface SignOutRule<Data> {
  /** Fields a sign-out leaves as they are. */
  keep?: ReadonlyArray<keyof Data>;
  /** Reset after every other store: the session's token goes last, so whoever follows it sees the rest cleared. */
  last?: boolean;
}

const domains: SignedInDomain[] = [];

/** Registers a store whose data belongs to the signed-in account; `initial` gives a fresh initial state. */
export function registerSignedInStore<Data extends object>(
  name: string,
  store: Pick<StoreApi<Data>, 'setState'>,
  initial: () => Data,
  rule: SignOutRule<Data> = {},
): void {
  const kept = new Set<keyof Data>(rule.keep ?? []);
  const reset = () => {
    const fresh = initial();
    for (const key of kept) delete fresh[key];
    store.setState(fresh);
  };
  const domain = { name, last: rule.last === true, reset };
  const index = domains.findIndex((d) => d.name === name);
  if (index >= 0) domains[index] = domain;
  else domains.push(domain);
}

/** Names of the registered stores, in registration order (for tests and diagnostics). */
export function signedInStoreNames(): string[] {
  return domains.map((d) => d.name);
}

/**
 * Clears the session and everything loaded for it. Called by the sign-out in settings, after the
 * account is deleted, and by the request helper on an answer 401; every view follows the token
 * becoming null.
 */
export function logout(): void {
  for (const domain of domains) if (!domain.last) domain.reset();
  for (const domain of domains) if (domain.last) domain.reset();
}
