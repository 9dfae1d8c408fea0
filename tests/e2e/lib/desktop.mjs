// The rig's desktop around the program: its tray icon in trayer, the window manager's close
// key, the windows of the program by title, and the system clipboard.
import { execFileSync } from 'node:child_process';
import { sleep, waitFor } from './program.mjs';

// The icon's centre: trayer shows only our icon.
export function trayIconCentre() {
  const ids = execFileSync('xdotool', ['search', '--class', 'trayer'], { encoding: 'utf8' }).trim().split('\n');
  for (const id of ids) {
    const geometry = execFileSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8' });
    const position = /Position: (\d+),(\d+)/.exec(geometry);
    const size = /Geometry: (\d+)x(\d+)/.exec(geometry);
    if (position && size && Number(size[1]) >= 16) {
      return [Number(position[1]) + Number(size[1]) - 12, Number(position[2]) + Math.floor(Number(size[2]) / 2)];
    }
  }
  throw new Error('no tray host window');
}

// Qt takes a second press of one button on the icon within its double-click interval (400 ms)
// as a double click, which opens no menu and shows no window: a test that clicks again soon
// after, say right after picking a menu entry, waits as a user's hand would.
const doubleClickGapMs = 700;
let lastClick = { button: 0, at: 0 };

export async function clickTray(button) {
  const [x, y] = trayIconCentre();
  if (lastClick.button === button) await sleep(lastClick.at + doubleClickGapMs - Date.now());
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', String(button)]);
  lastClick = { button, at: Date.now() };
}

// Whether the program shows a popup: the tray's menu is the one unmanaged window of its class,
// a direct child of the root that the window manager never frames.
export function trayMenuShown() {
  const children = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  return children.split('\n').filter((line) => line.includes('("morvo" "morvo")'))
    .map((line) => line.trim().split(' ')[0])
    .some((id) => {
      try {
        const info = execFileSync('xwininfo', ['-id', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
        return info.includes('Map State: IsViewable') && info.includes('Override Redirect State: yes');
      } catch {
        return false;  // gone since the listing
      }
    });
}

// Right-clicks the icon and resolves once its menu shows, so that keys sent next reach the
// menu and not the window below it.
export async function openTrayMenu() {
  await clickTray(3);
  await waitFor('the tray menu shown', trayMenuShown, 10000);
  // The menu takes the keyboard once its own map reaches it, a moment after the server shows it.
  await sleep(200);
}

// Opens the menu and picks the entry `upPresses` above the last one (separators are skipped).
export async function trayEntryFromBottom(upPresses) {
  await openTrayMenu();
  execFileSync('xdotool', ['key', ...Array(upPresses).fill('Up'), 'Return']);
}

// Asks the window manager to close the program's visible main window (the wide one, not the
// mini window), as its close button does.
export function closeMainWindow() {
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Morvo$'], { encoding: 'utf8' })
    .trim().split('\n').filter(Boolean);
  const main = ids.find((id) => windowGeometry(id)[2] >= 400);
  if (!main) throw new Error('no visible main window');
  execFileSync('xdotool', ['windowactivate', '--sync', main]);
  execFileSync('xdotool', ['key', '--clearmodifiers', 'alt+F4']);
}

// Geometry [x, y, width, height] of the X window `id`.
export function windowGeometry(id) {
  const text = execFileSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8' });
  const position = /Position: (-?\d+),(-?\d+)/.exec(text);
  const size = /Geometry: (\d+)x(\d+)/.exec(text);
  return [Number(position[1]), Number(position[2]), Number(size[1]), Number(size[2])];
}

// The text on the system clipboard (xclip), or null when nothing owns it.
export function clipboard() {
  try {
    return execFileSync('xclip', ['-selection', 'clipboard', '-o'], { encoding: 'utf8', timeout: 5000 });
  } catch {
    return null;
  }
}

// Puts `text` on the clipboard from another owner, so that a copy that writes nothing cannot
// pass for one that wrote the same text.
export function fillClipboard(text) {
  execFileSync('xclip', ['-selection', 'clipboard', '-i', '-loops', '1'], {
    input: text, timeout: 5000, stdio: ['pipe', 'ignore', 'ignore'],
  });
}
