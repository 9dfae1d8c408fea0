// Addresses opened outside the program. Only absolute http(s) addresses leave: anything else
// (javascript:, file:, custom schemes, relative text) is refused.

import { inShell, invokeShellOp, ShellOp } from '../shell/bridge';
import { isHttpUrl } from './server_address';

/** Opens the address in the system browser (shell) or a new tab (browser); false when refused. */
export function openInBrowser(url: string): boolean {
  if (!isHttpUrl(url)) return false;
  if (inShell) {
    invokeShellOp(ShellOp.openUrl, { url }).catch((error: unknown) =>
      console.warn(`open url: ${error instanceof Error ? error.message : String(error)}`),
    );
  } else {
    window.open(url, '_blank', 'noopener,noreferrer');
  }
  return true;
}
