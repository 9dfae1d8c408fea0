// Which desktop the page runs on, read from the web view's user agent. Some texts differ by
// platform: where the tray keeps hidden icons, how to quit, what raising the priority means.

export type DesktopPlatform = 'windows' | 'mac' | 'linux' | 'other';

export function platformOf(userAgent: string): DesktopPlatform {
  const found = ['Windows', 'Mac', 'Linux'].find((name) => userAgent.includes(name));
  return found === undefined ? 'other' : (found.toLowerCase() as DesktopPlatform);
}

export function currentPlatform(): DesktopPlatform {
  return platformOf(typeof navigator === 'undefined' ? '' : navigator.userAgent);
}
