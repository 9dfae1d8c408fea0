// Voice in the built page, with the fake shell standing in for the native voice engine and the
// service test double handing out room tokens: a click on a voice channel row connects, the
// engine's events fill the stage, the dock's switches reach the engine, and the service's
// moderator mute and move are followed.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { engineSends, kFakeMedia } from './fake_engine';
import { fakeShellScript } from './fake_shell_script';
import { openPage, useBrowser } from './harness';

useBrowser();

type Calls = Array<{ name: string; args: Record<string, unknown> }>;

const calls = (page: Page, name: string): Promise<Calls> =>
  page.evaluate(
    (n) => (window as unknown as { __fakeShell: { calls: Calls } }).__fakeShell.calls.filter((c) => c.name === n),
    name,
  );

const lastMic = async (page: Page) => (await calls(page, 'voice_set_mic')).at(-1)?.args.enabled;

function claimsOf(token: string): Record<string, unknown> {
  return JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString()) as Record<string, unknown>;
}

describe('voice in the page', () => {
  it('joins from the channel row, follows the engine, the dock, a moderator mute, a move and a loss', async () => {
    let serverId = '';
    let ada = '';
    let bob = '';
    const { svc, page, pageErrors } = await openPage(
      (s) => {
        ada = s.seedUser({ username: 'ada', display_name: 'Ada' }).id;
        bob = s.seedUser({ username: 'bob', display_name: 'Bob' }).id;
        serverId = s.seedServer(
          'Kahve',
          ada,
          [bob],
          [
            { type: 'text', name: 'genel' },
            { type: 'voice', name: 'Sohbet' },
            { type: 'voice', name: 'Oyun' },
          ],
        ).server.id;
        return {
          serverUrl: s.url,
          token: s.signIn(bob),
          user: { id: bob, username: 'bob', display_name: 'Bob', two_factor_enabled: false, is_admin: false },
        };
      },
      kFakeMedia,
      await fakeShellScript(),
    );
    const channel = (name: string) => svc.state.serverChannels(serverId).find((c) => c.name === name)!.id;
    await page.getByRole('navigation', { name: 'Sunucular' }).getByRole('button', { name: 'Kahve' }).click();
    await svc.waitForSockets(bob);
    const row = (name: string) => page.locator('.voice-channel .channel', { hasText: name });
    const dock = page.locator('.dock');

    await row('Sohbet').click();
    await dock.getByText('Ses bağlı').waitFor();
    const [connect] = await calls(page, 'voice_connect');
    expect(connect!.args).toMatchObject({
      url: 'ws://127.0.0.1:7880',
      suppression: 'enhanced',
      echoCancellation: true,
    });
    expect(claimsOf(connect!.args.token as string)).toMatchObject({
      sub: bob,
      name: 'Bob',
      video: { room: channel('Sohbet') },
    });
    expect(await lastMic(page)).toBe(true);
    // The media server reports Bob in the channel.
    svc.setVoicePresence(channel('Sohbet'), [bob]);

    await engineSends(page, {
      type: 'state',
      participants: [
        { id: bob, name: 'Bob', isLocal: true, micEnabled: true, speaking: false, attributes: {} },
        { id: ada, name: 'Ada', isLocal: false, micEnabled: true, speaking: true, attributes: { silenced: '1' } },
      ],
    });
    await page.locator(`.tile[data-person="${ada}"][data-speaking]`).getByRole('img', { name: 'Sessizde' }).waitFor();
    await page.getByRole('slider', { name: 'Ada ses düzeyi' }).fill('0.5');
    await expect
      .poll(async () => (await calls(page, 'voice_set_volume')).at(-1)?.args)
      .toEqual({ identity: ada, volume: 0.5 });

    await dock.getByRole('button', { name: 'Sustur', exact: true }).click();
    await dock.getByText('Mikrofon kapalı').waitFor();
    await expect.poll(() => lastMic(page)).toBe(false);
    await dock.getByRole('button', { name: 'Sesi kapat', exact: true }).click();
    await expect.poll(async () => (await calls(page, 'voice_set_output')).at(-1)?.args).toEqual({ gain: 0 });
    await dock.getByRole('button', { name: 'Mikrofonu aç', exact: true }).click();
    await dock.getByText('Sohbet kanalında').waitFor();
    await expect.poll(() => lastMic(page)).toBe(true);

    // The headset goes away: the microphone is switched off so the speakers do not echo, until asked.
    await engineSends(page, { type: 'device', kind: 'output', previous: 'Headset', name: 'Speakers', lost: true });
    const notice = dock.getByRole('status').filter({ hasText: 'Headset bağlantısı koptu' });
    await notice.getByText('Ses artık Speakers üzerinden çalıyor. Mikrofonun kapatıldı', { exact: false }).waitFor();
    await expect.poll(() => lastMic(page)).toBe(false);
    await notice.getByRole('button', { name: 'Mikrofonu aç' }).click();
    await expect.poll(() => lastMic(page)).toBe(true);
    expect(await notice.count()).toBe(0);

    // Ada mutes Bob for everyone.
    const asAda = { Authorization: `Bearer ${svc.signIn(ada)}`, 'Content-Type': 'application/json' };
    await fetch(`${svc.url}/api/servers/${serverId}/members/${bob}/voice-mute`, {
      method: 'POST',
      headers: asAda,
      body: JSON.stringify({ muted: true }),
    });
    await page.getByRole('alert').getByText('Bir moderatör seni herkes için susturdu.').waitFor();
    await expect.poll(() => lastMic(page)).toBe(false);

    // Ada moves Bob: a new session in the other channel's room.
    await fetch(`${svc.url}/api/servers/${serverId}/members/${bob}/voice-move`, {
      method: 'POST',
      headers: asAda,
      body: JSON.stringify({ channelId: channel('Oyun') }),
    });
    await dock.getByText('Oyun kanalında').waitFor();
    await expect.poll(async () => (await calls(page, 'voice_connect')).length).toBe(2);
    const moved = (await calls(page, 'voice_connect'))[1]!;
    expect(claimsOf(moved.args.token as string)).toMatchObject({ video: { room: channel('Oyun') } });
    expect((await calls(page, 'voice_disconnect')).length).toBe(1);

    // The engine loses the call.
    await engineSends(page, { type: 'disconnected', reason: 'ParticipantRemoved' });
    await dock.getByText('Çevrimiçi').waitFor();
    expect((await calls(page, 'voice_disconnect')).length).toBe(2);

    // Joining again and leaving from the voice bar.
    await row('Sohbet').click();
    await dock.getByText('Ses bağlı').waitFor();
    await dock.getByRole('button', { name: 'Kanaldan ayrıl' }).click();
    await expect.poll(async () => (await calls(page, 'voice_disconnect')).length).toBe(3);
    expect(await page.locator('.voice-bar').count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});
