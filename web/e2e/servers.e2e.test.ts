// Servers, channels and members in the built page against the service test double, with two
// signed-in people where a change must reach the other side live.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { TestService } from '../test-service/service';
import type { UserRec } from '../test-service/state';
import { openAnotherPage, openPage, screenshot, useBrowser, type StoredState } from './harness';

useBrowser();

function storedFor(svc: TestService, user: UserRec): StoredState {
  return {
    serverUrl: svc.url,
    token: svc.signIn(user.id),
    user: {
      id: user.id,
      username: user.username,
      display_name: user.display_name,
      two_factor_enabled: false,
      is_admin: false,
    },
  };
}

interface Pair {
  svc: TestService;
  ada: UserRec;
  bob: UserRec;
  serverId: string;
  channel: (name: string) => string;
  page: Page;
  other: Page;
  errors: string[][];
}

/** Ada owns "Kahve" (genel, duyurular, Sohbet, Oyun) with Bob as a plain member; both signed in. */
async function pair(serverName = 'Kahve'): Promise<Pair> {
  let ada!: UserRec;
  let bob!: UserRec;
  let serverId = '';
  const { svc, page, pageErrors } = await openPage((s) => {
    ada = s.seedUser({ username: 'ada', display_name: 'Ada' });
    bob = s.seedUser({ username: 'bob', display_name: 'Bob' });
    serverId = s.seedServer(
      serverName,
      ada.id,
      [bob.id],
      [
        { type: 'text', name: 'genel' },
        { type: 'text', name: 'duyurular' },
        { type: 'voice', name: 'Sohbet' },
        { type: 'voice', name: 'Oyun' },
      ],
    ).server.id;
    return storedFor(s, ada);
  });
  const other = await openAnotherPage(storedFor(svc, bob));
  const channel = (name: string) => svc.state.serverChannels(serverId).find((c) => c.name === name)!.id;
  await sidebar(page, serverName).waitFor();
  await sidebar(other.page, serverName).waitFor();
  await Promise.all([svc.waitForSockets(ada.id), svc.waitForSockets(bob.id)]);
  return { svc, ada, bob, serverId, channel, page, other: other.page, errors: [pageErrors, other.pageErrors] };
}

const sidebar = (page: Page, name: string) => page.getByRole('complementary', { name, exact: true });
const channelRow = (page: Page, name: string) =>
  page.locator('.channel', { has: page.locator('.channel-name', { hasText: new RegExp(`^${name}$`) }) });
const voiceChannel = (page: Page, name: string) => page.locator('.voice-channel', { has: channelRow(page, name) });
const personRow = (page: Page, channel: string, person: string) =>
  voiceChannel(page, channel).locator('.voice-person', {
    has: page.locator('.person-name', { hasText: new RegExp(`^${person}$`) }),
  });
const channelNames = (page: Page, section: string) =>
  page.getByRole('region', { name: section }).locator('.channel-name').allTextContents();

async function post(svc: TestService, user: UserRec, channelId: string, content: string) {
  const response = await fetch(`${svc.url}/api/channels/${channelId}/messages`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${svc.signIn(user.id)}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content, attachments: [] }),
  });
  expect(response.status).toBe(200);
}

describe('adding servers', () => {
  it('creates a server from a template, and the other person joins it by a code typed with spaces', async () => {
    const { svc, page, other, errors } = await pair();
    await page.getByRole('button', { name: 'Sunucu ekle' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sunucu ekle' });
    await dialog.getByText('#genel · #klipler · Lobi · Oyun').waitFor();
    expect(await dialog.getByRole('radio', { name: /Friends/ }).isChecked()).toBe(true);
    await dialog.getByRole('radio', { name: /Gaming/ }).check();
    await dialog.getByLabel('Sunucu adı').fill('Oyun Gecesi');
    await dialog.getByRole('button', { name: 'Sunucuyu kur' }).click();
    await sidebar(page, 'Oyun Gecesi').waitFor();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await channelNames(page, 'Metin kanalları')).toEqual(['genel', 'klipler']);
    expect(await channelNames(page, 'Ses kanalları')).toEqual(['Lobi', 'Oyun']);
    const created = [...svc.state.servers.values()].find((s) => s.name === 'Oyun Gecesi')!;
    expect(svc.requests.find((r) => r.method === 'POST' && r.path === '/api/servers')?.json).toEqual({
      name: 'Oyun Gecesi',
      template: 'gaming',
    });

    await other.getByRole('button', { name: 'Sunucu ekle' }).click();
    const join = other.getByRole('dialog', { name: 'Sunucu ekle' });
    await join.getByRole('button', { name: 'Kodla katıl' }).click();
    await join.getByLabel('Davet kodu').fill('nope-nope');
    await join.getByRole('button', { name: 'Katıl', exact: true }).click();
    await expect.poll(() => join.getByRole('alert').textContent()).toBe('This invite is not valid');
    expect(await join.getByRole('button', { name: 'Katıl', exact: true }).isEnabled()).toBe(true);
    await join.getByLabel('Davet kodu').fill(`  ${created.invite_code} `);
    await join.getByRole('button', { name: 'Katıl', exact: true }).click();
    await sidebar(other, 'Oyun Gecesi').waitFor();
    expect(svc.requests.filter((r) => r.path === '/api/servers/join').map((r) => r.json)).toEqual([
      { inviteCode: 'nope-nope' },
      { inviteCode: created.invite_code },
    ]);
    // The new member's socket joined the server's rooms: a new channel reaches them live.
    await page.getByRole('button', { name: 'Metin kanalı ekle' }).click();
    await page.getByLabel('Kanal adı').fill('taktik');
    await page.getByLabel('Kanal adı').press('Enter');
    await expect.poll(() => channelNames(other, 'Metin kanalları')).toEqual(['genel', 'klipler', 'taktik']);
    expect(errors.flat()).toEqual([]);
  });

  it('closes and selects a created server when the reload after it fails, so a second press makes no second server', async () => {
    const { svc, page } = await pair();
    svc.inject({ method: 'GET', path: '/api/servers', status: 500, body: { error: 'reload failed' }, times: 1 });
    await page.getByRole('button', { name: 'Sunucu ekle' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sunucu ekle' });
    await dialog.getByLabel('Sunucu adı').fill('Tek');
    await dialog.getByRole('button', { name: 'Sunucuyu kur' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    const created = [...svc.state.servers.values()].filter((s) => s.name === 'Tek');
    expect(created).toHaveLength(1);
    await expect
      .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('morvo-app')!).state.currentServerId))
      .toBe(created[0]!.id);
    // The next change of the list brings the server's sidebar.
    svc.emitTo(svc.state.findUserByLogin('ada')!.id, 'servers:changed');
    await sidebar(page, 'Tek').waitFor();
    await expect.poll(() => channelNames(page, 'Metin kanalları')).toEqual(['genel']);
  });

  it('sends the template "friends" when the service offers no templates', async () => {
    const { svc, page } = await pair();
    svc.inject({ method: 'GET', path: '/api/server-templates', status: 500 });
    await page.getByRole('button', { name: 'Sunucu ekle' }).click();
    const dialog = page.getByRole('dialog', { name: 'Sunucu ekle' });
    await dialog.getByLabel('Sunucu adı').fill('Sade');
    await dialog.getByRole('button', { name: 'Sunucuyu kur' }).click();
    await sidebar(page, 'Sade').waitFor();
    expect(await page.getByText('Şablon').count()).toBe(0);
    expect(svc.requests.find((r) => r.method === 'POST' && r.path === '/api/servers')?.json).toEqual({
      name: 'Sade',
      template: 'friends',
    });
  });
});

describe('the sidebar', () => {
  it('copies the invite link to the clipboard with a check mark', async () => {
    const { svc, serverId, page } = await pair();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    const copy = page.getByRole('button', { name: 'Davet linkini kopyala' });
    await copy.click();
    await expect.poll(() => copy.getAttribute('data-copied')).toBe('true');
    const code = svc.state.server(serverId).invite_code;
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(`${svc.url}/davet/${code}`);
    await expect.poll(() => copy.getAttribute('data-copied'), { timeout: 3000 }).toBeNull();
  });

  it('adds, renames and deletes channels as the owner, seen live by the member, who has no such controls', async () => {
    const { page, other, errors } = await pair();
    expect(await other.getByRole('button', { name: 'Metin kanalı ekle' }).count()).toBe(0);

    await page.getByRole('button', { name: 'Ses kanalı ekle' }).click();
    const field = page.getByLabel('Kanal adı');
    await field.press('Escape');
    await expect.poll(() => field.count()).toBe(0);
    await page.getByRole('button', { name: 'Ses kanalı ekle' }).click();
    await field.fill('Müzik');
    await field.press('Enter');
    await expect.poll(() => channelNames(other, 'Ses kanalları')).toEqual(['Sohbet', 'Oyun', 'Müzik']);
    await expect.poll(() => field.count()).toBe(0);

    await channelRow(page, 'duyurular').click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'duyurular' });
    await menu.getByRole('menuitem', { name: 'Yeniden adlandır' }).click();
    await menu.getByLabel('duyurular kanalının adı').fill('  haberler ');
    await menu.getByRole('button', { name: 'Kaydet' }).click();
    await expect.poll(() => channelNames(other, 'Metin kanalları')).toEqual(['genel', 'haberler']);
    await expect.poll(() => menu.count()).toBe(0);

    await channelRow(page, 'haberler').click({ button: 'right' });
    const again = page.getByRole('menu', { name: 'haberler' });
    await again.getByRole('menuitem', { name: 'Kanalı sil' }).click();
    await again.getByRole('menuitem', { name: 'Emin misin? Mesajları da silinir' }).click();
    await expect.poll(() => channelNames(other, 'Metin kanalları')).toEqual(['genel']);
    expect(errors.flat()).toEqual([]);
  });

  it('keeps the inline add field open when the service refuses, and shows a refused rename inside the menu', async () => {
    const { svc, page } = await pair();
    svc.inject({ method: 'POST', path: /\/channels$/, status: 400, body: { error: 'Bad name' }, times: 1 });
    await page.getByRole('button', { name: 'Metin kanalı ekle' }).click();
    const field = page.getByLabel('Kanal adı');
    await field.fill('yeni');
    await field.press('Enter');
    await expect
      .poll(() => svc.requests.filter((r) => r.method === 'POST' && r.path.endsWith('/channels')).length)
      .toBe(1);
    await page.waitForTimeout(200);
    expect(await field.inputValue()).toBe('yeni');
    await field.press('Enter');
    await expect.poll(() => channelNames(page, 'Metin kanalları')).toEqual(['genel', 'duyurular', 'yeni']);
    await expect.poll(() => field.count()).toBe(0);

    svc.inject({
      method: 'PATCH',
      path: /^\/api\/channels\//,
      status: 403,
      body: { error: 'Only the owner can rename channels' },
    });
    await channelRow(page, 'genel').click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'genel' });
    await menu.getByRole('menuitem', { name: 'Yeniden adlandır' }).click();
    await menu.getByLabel('genel kanalının adı').fill('sohbet');
    await menu.getByRole('button', { name: 'Kaydet' }).click();
    await expect.poll(() => menu.getByRole('alert').textContent()).toBe('Only the owner can rename channels');
  });

  it('marks unread channels and servers, hides the dot of a muted channel and keeps it for the rail', async () => {
    const { svc, ada, bob, channel, page } = await pair();
    const elsewhere = svc.seedServer('Bahçe', bob.id, [ada.id]);
    svc.emitTo(ada.id, 'servers:changed');
    await page.getByRole('button', { name: 'Bahçe' }).waitFor();
    await expect.poll(() => channelRow(page, 'genel').getAttribute('aria-current')).toBe('page');

    await post(svc, bob, channel('duyurular'), 'merhaba');
    const duyurular = channelRow(page, 'duyurular');
    await duyurular.getByRole('status', { name: 'Okunmamış mesaj var' }).waitFor();
    expect(await duyurular.getAttribute('data-unread')).toBe('true');

    await duyurular.click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'duyurular' });
    await menu.getByRole('menuitem', { name: 'Bildirimleri sustur' }).click();
    await duyurular.getByLabel('Bildirimleri susturuldu').waitFor();
    expect(await duyurular.getByRole('status').count()).toBe(0);
    expect(await duyurular.getAttribute('data-muted')).toBe('true');
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-prefs')!).state.mutedChannels)).toEqual([
      channel('duyurular'),
    ]);

    await post(svc, ada, elsewhere.channels[0]!.id, 'kendi mesajım');
    await post(svc, bob, elsewhere.channels[0]!.id, 'bahçede');
    const bahce = page.getByRole('button', { name: 'Bahçe' });
    await bahce.getByRole('status', { name: 'Okunmamış mesaj var' }).waitFor();
    // The current server's own marks show no dot on its rail button; the muted one still counts
    // once another server is on screen.
    expect(await page.getByRole('button', { name: 'Kahve' }).getByRole('status').count()).toBe(0);
    await bahce.click();
    await page.getByRole('button', { name: 'Kahve' }).getByRole('status').waitFor();

    await page.getByRole('button', { name: 'Kahve' }).click();
    await duyurular.click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Okundu işaretle' }).click();
    await expect.poll(() => page.evaluate(() => document.querySelectorAll('.rail-btn .rail-dot').length)).toBe(0);
  });

  it('shows names made of markup as text everywhere', async () => {
    const markup = '<img src=x onerror="window.__owned=1"><b>Kötü</b>';
    const { svc, ada, bob, channel, page } = await pair(markup);
    svc.state.user(bob.id).display_name = `<i>${'Bob'}</i>`;
    const voice = channel('Sohbet');
    svc.state.channel(voice).name = '<script>window.__owned=2</script>';
    svc.setVoicePresence(voice, [ada.id, bob.id]);
    await page.reload();
    await sidebar(page, markup).waitFor();
    expect(await page.locator('.server-name').textContent()).toBe(markup);
    await voiceChannel(page, '<script>window.__owned=2</script>').waitFor();
    await personRow(page, '<script>window.__owned=2</script>', '<i>Bob</i>').waitFor();
    expect(await page.getByRole('button', { name: markup }).textContent()).toBe('<');
    expect(await page.evaluate(() => (window as { __owned?: number }).__owned)).toBeUndefined();
    expect(
      await page
        .locator('.sidebar img, .sidebar b, .sidebar i:not(.rail-dot):not(.unread-dot):not(.presence-dot)')
        .count(),
    ).toBe(0);
  });
});

describe('people in voice', () => {
  it('lists the people with their game and the moderator mute, and opens the member menu with the volume', async () => {
    const { svc, ada, bob, channel, page } = await pair();
    svc.state.user(bob.id).game = 'Satranç';
    svc.setVoicePresence(channel('Sohbet'), [ada.id, bob.id]);
    const bobRow = personRow(page, 'Sohbet', 'Bob');
    await bobRow.getByText('Satranç oynuyor').waitFor();
    expect(await voiceChannel(page, 'Sohbet').locator('.channel-count').textContent()).toBe('2');
    // The own row is inert.
    expect(await personRow(page, 'Sohbet', 'Ada').getByRole('button').count()).toBe(0);
    // A share shows the live mark on the sharer's row; watching is offered only inside one's own call.
    const share = await fetch(`${svc.url}/api/channels/${channel('Sohbet')}/screen/start`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${svc.signIn(bob.id)}` },
    });
    expect(share.status).toBe(200);
    await bobRow.getByText('CANLI').waitFor();
    expect(await bobRow.getByRole('button', { name: 'İzle' }).count()).toBe(0);

    await bobRow.getByRole('button').click();
    const menu = page.getByRole('menu', { name: 'Bob' });
    await menu.getByText('@bob').waitFor();
    const slider = menu.getByRole('slider');
    expect(await slider.evaluate((el) => el === document.activeElement)).toBe(true);
    await slider.fill('0.35');
    await menu.getByText('%35').waitFor();
    await menu.getByRole('menuitem', { name: 'Benim için sustur' }).click();
    await menu.getByText('%0').waitFor();
    await menu.getByRole('menuitem', { name: 'Sesini aç' }).click();
    await menu.getByText('%35').waitFor();
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-voice')!).state.volumes)).toEqual({
      [bob.id]: 0.35,
    });
    const box = (await menu.boundingBox())!;
    expect(box.width).toBe(240);
    await screenshot(page, 'servers-member-menu');
    await page.keyboard.press('Escape');
    await expect.poll(() => menu.count()).toBe(0);
  });

  it('keeps the member menu inside the window when opened from the keyboard near the bottom', async () => {
    const { svc, ada, bob, channel, page } = await pair();
    await page.setViewportSize({ width: 1280, height: 420 });
    svc.setVoicePresence(channel('Oyun'), [ada.id, bob.id]);
    const row = personRow(page, 'Oyun', 'Bob').getByRole('button');
    await row.focus();
    await page.keyboard.press('Enter');
    const box = (await page.getByRole('menu', { name: 'Bob' }).boundingBox())!;
    expect(box.y + box.height).toBeLessThanOrEqual(420 - 8 + 0.5);
    expect(box.y).toBeGreaterThanOrEqual(8);
  });

  it('moderation by the owner reaches the member: mute for everyone, disconnect, moderator role', async () => {
    const { svc, ada, bob, channel, page, other, errors } = await pair();
    svc.setVoicePresence(channel('Sohbet'), [ada.id, bob.id]);
    // Bob sees Ada's row but no moderation, Ada sees it for Bob.
    await personRow(other, 'Sohbet', 'Ada').getByRole('button').click();
    await other.getByRole('menu', { name: 'Ada' }).getByText('@ada · Sahip').waitFor();
    expect(await other.getByRole('group', { name: 'Yönetim' }).count()).toBe(0);
    await other.keyboard.press('Escape');

    await personRow(page, 'Sohbet', 'Bob').getByRole('button').click({ button: 'right' });
    const menu = page.getByRole('menu', { name: 'Bob' });
    const admin = menu.getByRole('group', { name: 'Yönetim' });
    await admin.getByRole('menuitem', { name: 'Herkes için sustur' }).click();
    await personRow(other, 'Sohbet', 'Bob').getByText('Herkes için susturuldu').waitFor();
    await admin.getByRole('menuitem', { name: 'Susturmayı kaldır' }).waitFor();

    await admin.getByRole('menuitem', { name: 'Moderatör yap' }).click();
    await menu.getByText('@bob · Moderatör').waitFor();
    await admin.getByRole('menuitem', { name: 'Moderatörlüğü al' }).waitFor();
    expect(svc.state.server(svc.state.channel(channel('Sohbet')).server_id).members.get(bob.id)!.role).toBe('admin');

    await admin.getByRole('menuitem', { name: 'Kanaldan at' }).click();
    await admin.getByRole('menuitem', { name: 'Emin misin?' }).click();
    await expect.poll(() => menu.count()).toBe(0);
    await expect.poll(() => personRow(other, 'Sohbet', 'Bob').count()).toBe(0);
    expect(errors.flat()).toEqual([]);
  });

  it('a moderator has no moderation on another moderator or the owner, and moves everyone they outrank', async () => {
    const { svc, ada, bob, channel, serverId, page, other } = await pair();
    const cem = svc.seedUser({ username: 'cem', display_name: 'Cem' });
    const dan = svc.seedUser({ username: 'dan', display_name: 'Dan' });
    const server = svc.state.server(serverId);
    server.members.set(cem.id, { role: 'admin', joined_at: svc.state.clock.iso(), serverMuted: false });
    server.members.set(dan.id, { role: 'member', joined_at: svc.state.clock.iso(), serverMuted: false });
    server.members.get(bob.id)!.role = 'admin';
    svc.emitTo(bob.id, 'members:changed');
    svc.setVoicePresence(channel('Sohbet'), [ada.id, bob.id, cem.id, dan.id]);

    for (const name of ['Ada', 'Cem']) {
      await personRow(other, 'Sohbet', name).getByRole('button').click();
      await other
        .getByRole('menu', { name })
        .getByText(name === 'Ada' ? '@ada · Sahip' : '@cem · Moderatör')
        .waitFor();
      expect(await other.getByRole('group', { name: 'Yönetim' }).count()).toBe(0);
      await other.keyboard.press('Escape');
    }
    await personRow(other, 'Sohbet', 'Dan').getByRole('button').click();
    const admin = other.getByRole('menu', { name: 'Dan' }).getByRole('group', { name: 'Yönetim' });
    await admin.getByRole('menuitem', { name: 'Herkes için sustur' }).waitFor();
    expect(await admin.getByRole('menuitem', { name: 'Moderatör yap' }).count()).toBe(0);
    await other.keyboard.press('Escape');

    await channelRow(other, 'Sohbet').click({ button: 'right' });
    const menu = other.getByRole('menu', { name: 'Sohbet' });
    await menu.getByRole('menuitem', { name: 'Herkesi şuraya taşı' }).click();
    await menu.getByRole('menuitem', { name: 'Oyun' }).click();
    await personRow(page, 'Oyun', 'Dan').waitFor();
    const moved = svc.requests.filter((r) => r.path.endsWith('/voice-move')).map((r) => r.path.split('/')[5]);
    expect(moved).toEqual([dan.id]);
    expect(svc.state.channel(channel('Sohbet')).members.map((m) => m.name)).toEqual(['Ada', 'Bob', 'Cem']);
  });

  it('a drag of a member onto another voice channel moves them; a drop on their own channel does nothing', async () => {
    const { svc, ada, bob, channel, page, other } = await pair();
    svc.setVoicePresence(channel('Sohbet'), [ada.id, bob.id]);
    const bobRow = personRow(page, 'Sohbet', 'Bob').getByRole('button');
    expect(await bobRow.getAttribute('draggable')).toBe('true');
    expect(await personRow(other, 'Sohbet', 'Ada').getByRole('button').getAttribute('draggable')).toBe('false');

    await bobRow.dragTo(channelRow(page, 'Sohbet'));
    await page.waitForTimeout(300);
    expect(svc.requests.filter((r) => r.path.endsWith('/voice-move'))).toEqual([]);

    await bobRow.dragTo(channelRow(page, 'Oyun'));
    await personRow(other, 'Oyun', 'Bob').waitFor();
    expect(svc.requests.filter((r) => r.path.endsWith('/voice-move')).map((r) => r.json)).toEqual([
      { channelId: channel('Oyun') },
    ]);
  });
});

describe('server settings', () => {
  it('the members tab follows "members:changed", and the owner removes a member', async () => {
    const { svc, serverId, page, other } = await pair();
    await page.getByRole('button', { name: 'Sunucu ayarları' }).click();
    const dialog = page.getByRole('dialog', { name: 'Kahve' });
    await dialog.getByRole('tab', { name: 'Üyeler' }).click();
    const members = dialog.getByTestId('server-members');
    await expect.poll(() => members.locator('.member-name').allTextContents()).toEqual(['Ada', 'Bob']);

    const cem = svc.seedUser({ username: 'cem', display_name: 'Cem' });
    const token = svc.signIn(cem.id);
    await fetch(`${svc.url}/api/servers/join`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ inviteCode: svc.state.server(serverId).invite_code }),
    });
    await expect.poll(() => members.locator('.member-name').allTextContents()).toEqual(['Ada', 'Bob', 'Cem']);

    const bobRow = members.locator('li', { hasText: 'Bob' });
    await bobRow.getByRole('button', { name: 'Çıkar' }).click();
    await bobRow.getByRole('button', { name: 'Emin misin?' }).click();
    await expect.poll(() => members.locator('.member-name').allTextContents()).toEqual(['Ada', 'Cem']);
    // Bob's client drops the server.
    await expect.poll(() => other.getByRole('button', { name: 'Kahve' }).count()).toBe(0);
  });

  it('a member leaves the server; the owner deletes it only after typing its exact name', async () => {
    const { svc, serverId, page, other } = await pair();
    await other.getByRole('button', { name: 'Sunucu ayarları' }).click();
    const leave = other.getByRole('dialog', { name: 'Kahve' });
    expect(await leave.getByRole('tab', { name: 'Kanallar' }).count()).toBe(0);
    await leave.getByRole('button', { name: 'Sunucudan ayrıl' }).click();
    await leave.getByRole('button', { name: 'Emin misin?' }).click();
    await expect.poll(() => leave.count()).toBe(0);
    await expect.poll(() => other.getByRole('button', { name: 'Kahve' }).count()).toBe(0);
    expect(svc.state.server(serverId).members.has(svc.state.findUserByLogin('bob')!.id)).toBe(false);

    await page.getByRole('button', { name: 'Sunucu ayarları' }).click();
    const dialog = page.getByRole('dialog', { name: 'Kahve' });
    const remove = dialog.getByRole('button', { name: 'Sunucuyu sil' });
    const confirmField = dialog.getByLabel('Silmeyi onaylamak için sunucu adı');
    for (const typed of ['kahve', 'Kahve ', '']) {
      await confirmField.fill(typed);
      expect(await remove.isEnabled()).toBe(false);
    }
    await confirmField.fill('Kahve');
    await remove.click();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => page.getByRole('button', { name: 'Kahve' }).count()).toBe(0);
    expect(svc.state.servers.size).toBe(0);
    // Without a server the home view is shown.
    await expect.poll(() => page.getByRole('button', { name: 'Ana sayfa' }).getAttribute('aria-current')).toBe('page');
  });

  it('renames the server and its channels from the settings, and shows a refused renewal under the tab', async () => {
    const { svc, page, other } = await pair();
    await page.getByRole('button', { name: 'Sunucu ayarları' }).click();
    const dialog = page.getByRole('dialog', { name: 'Kahve' });
    const save = dialog.getByRole('button', { name: 'Kaydet' });
    expect(await save.isEnabled()).toBe(false);
    await dialog.getByLabel('Sunucu adı', { exact: true }).fill('Çay Ocağı');
    await save.click();
    await sidebar(other, 'Çay Ocağı').waitFor();

    svc.inject({
      method: 'POST',
      path: /\/invite$/,
      status: 403,
      body: { error: 'Only the owner can renew the invite code' },
      times: 1,
    });
    const renamed = page.getByRole('dialog', { name: 'Çay Ocağı' });
    await renamed.getByRole('button', { name: 'Davet kodunu yenile' }).click();
    await expect.poll(() => renamed.getByRole('alert').textContent()).toBe('Only the owner can renew the invite code');
    await renamed.getByRole('tab', { name: 'Kanallar' }).click();
    expect(await renamed.getByRole('alert').count()).toBe(0);

    const name = renamed.getByLabel('genel kanalının adı');
    await name.fill('sohbet-odası');
    await name.press('Enter');
    await expect.poll(() => channelNames(other, 'Metin kanalları')).toEqual(['sohbet-odası', 'duyurular']);
    await renamed.getByLabel('Yeni ses kanalı adı').fill('Müzik');
    await renamed.getByRole('button', { name: 'Ekle' }).nth(1).click();
    await expect.poll(() => channelNames(other, 'Ses kanalları')).toEqual(['Sohbet', 'Oyun', 'Müzik']);
  });
});
