// The voice channel's chat beside the voice stage, in the built page with the fake shell standing
// in for the native voice engine: hidden, a message marks the stage's switch; shown, the chat
// reads and writes the channel's messages and counts them as seen.

import { describe, expect, it } from 'vitest';
import { kFakeMedia } from './fake_engine';
import { fakeShellScript } from './fake_shell_script';
import { openPage, useBrowser } from './harness';

useBrowser();

describe('voice channel chat', () => {
  it('shows the chat of the joined channel beside the stage, with a dot on the switch while hidden', async () => {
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
    const sohbet = svc.state.serverChannels(serverId).find((c) => c.name === 'Sohbet')!.id;
    await page.getByRole('navigation', { name: 'Sunucular' }).getByRole('button', { name: 'Kahve' }).click();
    await svc.waitForSockets(bob);
    await page.locator('.voice-channel .channel', { hasText: 'Sohbet' }).click();
    await page.locator('.dock').getByText('Ses bağlı').waitFor();

    const show = page.getByRole('button', { name: 'Kanal sohbetini göster' });
    await show.waitFor();
    const panel = page.getByRole('complementary', { name: 'Kanal sohbeti' });
    expect(await panel.count()).toBe(0);
    const post = await fetch(`${svc.url}/api/channels/${sohbet}/messages`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${svc.signIn(ada)}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ content: 'kanalda mısın?', attachments: [] }),
    });
    expect(post.status).toBe(200);
    await show.locator('.unread-dot').waitFor();

    await show.click();
    await panel.getByText('Kanalda olmayan da okuyabilir').waitFor();
    await panel.locator('.message-text', { hasText: 'kanalda mısın?' }).waitFor();
    expect(await page.locator('.voice-chat .conversation.compact').count()).toBe(1);
    const box = panel.getByRole('textbox', { name: '#Sohbet kanalına yaz' });
    await box.fill('buradayım');
    await box.press('Enter');
    await expect
      .poll(() => svc.state.conversationMessages(sohbet).map((m) => m.content))
      .toEqual(['kanalda mısın?', 'buradayım']);

    // Shown, the chat's new messages count as seen: hidden again, the switch has no dot.
    await fetch(`${svc.url}/api/channels/${sohbet}/messages`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${svc.signIn(ada)}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ content: 'süper', attachments: [] }),
    });
    await panel.locator('.message-text', { hasText: 'süper' }).waitFor();
    await page.getByRole('button', { name: 'Sohbeti gizle' }).click();
    await expect.poll(() => panel.count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Kanal sohbetini göster' }).locator('.unread-dot').count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});
