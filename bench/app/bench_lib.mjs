// What the benches of the real program share: the process tree of a started program (its web
// engine helpers under it) and joining a call from the page with the microphone on.
import { readFileSync, readdirSync } from 'node:fs';
import { invoke } from '../../tests/e2e/lib/program.mjs';

function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch { /* the process ended meanwhile */ }
  }
  return out;
}

// `pid` and every process under it.
export function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...children(all[i]));
  return all;
}

// Opens the page's event channel for calls (once per page; the events are dropped).
export async function openCallEvents(page) {
  await page.evaluate(() => {
    window.__benchEvents = window.__MORVO__.channel(() => {});
  });
}

// voice_connect with `suppression`, then voice_set_mic on; throws what either refused, with `what`.
export async function joinWithMicrophone(page, { url, token, suppression }, what = 'the call') {
  const joined = await page.evaluate(async ({ url, token, suppression }) => {
    try {
      await window.__MORVO__.invoke('voice_connect', { url, token, suppression, onEvent: window.__benchEvents.ref });
      return null;
    } catch (error) {
      return String(error);
    }
  }, { url, token, suppression });
  if (joined !== null) throw new Error(`${what}: voice_connect failed: ${joined}`);
  const mic = await invoke(page, 'voice_set_mic', { enabled: true });
  if (!mic.ok) throw new Error(`${what}: voice_set_mic failed: ${JSON.stringify(mic.error)}`);
}
