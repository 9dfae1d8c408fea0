// Local storage for the persisted stores, failing soft: when the web view refuses storage (no
// storage object, a throwing getter, a full quota) the stores keep working in memory and the
// console gets one warning per key.

import { createJSONStorage, type StateStorage } from 'zustand/middleware';

const warned = new Set<string>();

function warnOnce(key: string, what: string, error: unknown): void {
  if (warned.has(key + what)) return;
  warned.add(key + what);
  const detail = error instanceof Error ? error.message : String(error);
  console.warn(`storage: ${what} "${key}" failed, keeping it in memory only (${detail})`);
}

function storage(): Storage {
  const found = globalThis.localStorage as Storage | undefined;
  if (!found) throw new Error('local storage is not available');
  return found;
}

export const softLocalStorage: StateStorage = {
  getItem(name) {
    try {
      return storage().getItem(name);
    } catch (error) {
      warnOnce(name, 'reading', error);
      return null;
    }
  },
  setItem(name, value) {
    try {
      storage().setItem(name, value);
    } catch (error) {
      warnOnce(name, 'writing', error);
    }
  },
  removeItem(name) {
    try {
      storage().removeItem(name);
    } catch (error) {
      warnOnce(name, 'removing', error);
    }
  },
};

export function persistedStorage<S>() {
  return createJSONStorage<S>(() => softLocalStorage);
}
