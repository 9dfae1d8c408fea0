// Ending the session from this device.

import { logout } from '../stores/sign_out';
import { api } from './api';

/**
 * Signs out: asks the service to end the session and clears the local session at once. The
 * request has no time-out, so nothing waits on it; it is sent with the token before the token is
 * dropped, and its answer (or failure) changes nothing here.
 */
export function signOut(): void {
  api.logout().catch((error: unknown) => {
    console.warn(`signing out: ${error instanceof Error ? error.message : String(error)}`);
  });
  logout();
}
