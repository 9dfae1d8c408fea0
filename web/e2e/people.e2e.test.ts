// Friends, profiles and the administration in the built page against the service test double,
// with two signed-in people so that every change is seen live on the other side.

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
      is_admin: user.is_admin,
    },
  };
}

interface Pair {
  svc: TestService;
  ada: UserRec;
  bob: UserRec;
  page: Page;
  other: Page;
  errors: string[][];
}

/** Ada and Bob signed in on two pages; `seed` runs before either page loads. */
async function pair(seed: (svc: TestService, ada: UserRec, bob: UserRec) => void = () => undefined): Promise<Pair> {
  let ada!: UserRec;
  let bob!: UserRec;
  const { svc, page, pageErrors } = await openPage((s) => {
    ada = s.seedUser({ username: 'ada', display_name: 'Ada' });
    bob = s.seedUser({ username: 'bob', display_name: 'Bob' });
    seed(s, ada, bob);
    return storedFor(s, ada);
  });
  const other = await openAnotherPage(storedFor(svc, bob));
  await Promise.all([svc.waitForSockets(ada.id), svc.waitForSockets(bob.id)]);
  return { svc, ada, bob, page, other: other.page, errors: [pageErrors, other.pageErrors] };
}

const friendsPage = (page: Page) => page.getByRole('region', { name: 'Arkadaşlar', exact: true });
const tab = (page: Page, id: string) => friendsPage(page).locator(`[data-tab="${id}"]`);
const row = (page: Page, user: UserRec) =>
  friendsPage(page).locator(`[data-testid="friend-row"][data-user="${user.id}"]`);
const dmItem = (page: Page, user: UserRec) => page.locator(`.dm-item[data-user="${user.id}"]`);
const rowNames = (page: Page) => friendsPage(page).locator('.friend-row .friend-name').allTextContents();

/** Presses a confirmed button twice: the first press only asks. */
async function confirmPress(page: Page, scope: ReturnType<typeof row>, label: string) {
  await scope.getByRole('button', { name: label, exact: true }).click();
  const armed = scope.getByRole('button', { name: 'Emin misin?' });
  await armed.waitFor();
  await armed.click();
}

describe('friend requests', () => {
  it('sends a trimmed request, shows the badge on the other side, and both are friends after the accept', async () => {
    const { svc, bob, ada, page, other, errors } = await pair();
    // Without friends the page opens on the add form, with the field focused.
    const field = page.locator('input[name=friendUsername]');
    await field.waitFor();
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    const send = page.getByRole('button', { name: 'İstek gönder' });
    await field.fill('   ');
    expect(await send.isDisabled()).toBe(true);
    await field.fill('  bob ');
    await send.click();
    await page.getByText('Bob kişisine istek gönderildi.').waitFor();
    expect(await field.inputValue()).toBe('');
    const request = svc.requests.find((r) => r.path === '/api/friends/requests');
    expect(request?.json).toEqual({ username: 'bob' });
    expect(await page.getByText('Senin kullanıcı adın: ada').count()).toBe(1);

    await other.getByTestId('friends-badge').waitFor();
    expect(await other.getByTestId('friends-badge').textContent()).toBe('1');
    await tab(other, 'pending').click();
    expect(await friendsPage(other).getByTestId('pending-badge').textContent()).toBe('1');
    await row(other, ada).getByText('Gelen istek').waitFor();
    await tab(page, 'pending').click();
    await row(page, bob).getByText('Gönderilen istek').waitFor();
    await screenshot(other, 'people-pending');

    await row(other, ada).getByRole('button', { name: 'Kabul et' }).click();
    await expect.poll(() => other.getByTestId('friends-badge').count()).toBe(0);
    for (const [view, friend] of [
      [page, bob],
      [other, ada],
    ] as const) {
      await dmItem(view, friend).waitFor();
      await tab(view, 'all').click();
      await row(view, friend).getByText('Çevrimiçi').waitFor();
    }
    expect(errors).toEqual([[], []]);
  });

  it('makes friends at once when the other side had already asked', async () => {
    const { svc, ada, bob, page, other } = await pair((s, a, b) => s.state.requests.add(`${b.id}|${a.id}`));
    await page.getByTestId('friends-badge').waitFor();
    await tab(page, 'add').click();
    await page.locator('input[name=friendUsername]').fill('bob');
    await page.getByRole('button', { name: 'İstek gönder' }).click();
    await page.getByText('Bob artık arkadaşın.').waitFor();
    await dmItem(page, bob).waitFor();
    await dmItem(other, ada).waitFor();
    expect(svc.state.areFriends(ada.id, bob.id)).toBe(true);
  });

  it('declines, cancels, unfriends and blocks with a confirmation, and unblocks', async () => {
    let cem!: UserRec;
    const { svc, ada, bob, page, other } = await pair((s, a, b) => {
      cem = s.seedUser({ username: 'cem', display_name: 'Cem' });
      s.state.requests.add(`${cem.id}|${a.id}`);
      s.state.requests.add(`${a.id}|${b.id}`);
    });
    await tab(page, 'pending').click();
    expect(await rowNames(page)).toEqual(['Cem @cem', 'Bob @bob']);

    // Decline Cem; cancel the request to Bob, which leaves Bob's pending list too.
    await tab(other, 'pending').click();
    await row(other, ada).waitFor();
    await row(page, cem).getByRole('button', { name: 'Reddet' }).click();
    await expect.poll(() => row(page, cem).count()).toBe(0);
    await row(page, bob).getByRole('button', { name: 'İptal et' }).click();
    await friendsPage(page).getByText('Bekleyen istek yok.').waitFor();
    await friendsPage(other).getByText('Bekleyen istek yok.').waitFor();

    // Unfriend: the first press only asks, and the question goes back after 3 s.
    svc.befriend(ada.id, bob.id);
    svc.emitTo(ada.id, 'friends:changed');
    svc.emitTo(bob.id, 'friends:changed');
    await tab(page, 'all').click();
    const bobRow = row(page, bob);
    await bobRow.getByRole('button', { name: 'Arkadaşlıktan çıkar' }).click();
    await bobRow.getByRole('button', { name: 'Emin misin?' }).waitFor();
    await bobRow.getByRole('button', { name: 'Arkadaşlıktan çıkar' }).waitFor({ timeout: 5000 });
    expect(svc.state.areFriends(ada.id, bob.id)).toBe(true);
    await confirmPress(page, bobRow, 'Arkadaşlıktan çıkar');
    await friendsPage(page).getByText('Henüz arkadaşın yok. Kullanıcı adıyla birini ekleyebilirsin.').waitFor();
    await expect.poll(() => dmItem(other, ada).count()).toBe(0);

    // Block from a pending request, then unblock.
    svc.state.requests.add(`${bob.id}|${ada.id}`);
    svc.emitTo(ada.id, 'friends:changed');
    await tab(page, 'pending').click();
    await confirmPress(page, row(page, bob), 'Engelle');
    await tab(page, 'blocked').click();
    await row(page, bob).getByText('Engellendi').waitFor();
    expect(svc.state.blocks.has(`${ada.id}|${bob.id}`)).toBe(true);
    await row(page, bob).getByRole('button', { name: 'Engeli kaldır' }).click();
    await friendsPage(page).getByText('Kimseyi engellemedin.').waitFor();
    expect(svc.state.blocks.size).toBe(0);
  });

  it('shows a refused action in the red bar', async () => {
    const { svc, bob, page } = await pair((s, a, b) => s.befriend(a.id, b.id));
    await tab(page, 'all').click();
    svc.inject({ method: 'POST', path: `/api/blocks/${bob.id}`, status: 500, body: { error: 'blocking is down' } });
    await confirmPress(page, row(page, bob), 'Engelle');
    await friendsPage(page).getByRole('alert').getByText('blocking is down').waitFor();
    await row(page, bob).waitFor();
  });
});

describe('presence', () => {
  it('follows the socket: online, in voice and offline, with the dot', async () => {
    const { svc, ada, bob, page, other } = await pair((s, a, b) => {
      s.befriend(a.id, b.id);
      s.seedServer('Kahve', a.id, [b.id]);
    });
    await page.getByRole('button', { name: 'Ana sayfa' }).click();
    await tab(page, 'online').click();
    const bobRow = row(page, bob);
    await bobRow.getByText('Çevrimiçi').waitFor();
    expect(await bobRow.locator('.presence-dot').getAttribute('data-online')).toBe('true');
    expect(await dmItem(page, bob).locator('.presence-dot').getAttribute('data-online')).toBe('true');

    const voice = svc.state.serverChannels([...svc.state.serversOf(ada.id)][0]!.id).find((c) => c.type === 'voice')!;
    svc.setVoicePresence(voice.id, [bob.id]);
    await bobRow.getByText('Seste').waitFor();
    svc.setVoicePresence(voice.id, []);
    await bobRow.getByText('Çevrimiçi').waitFor();

    await other.close();
    await friendsPage(page).getByText('Şu an çevrimiçi arkadaşın yok.').waitFor();
    await tab(page, 'all').click();
    await bobRow.getByText('Çevrimdışı').waitFor();
    expect(await bobRow.locator('.presence-dot').getAttribute('data-online')).toBe('false');
    expect(await dmItem(page, bob).locator('.presence-dot').getAttribute('data-online')).toBe('false');
  });
});

describe('the profile card', () => {
  it('shows the tags, the bio as text with its line breaks and the joined line, and saves the note only when changed', async () => {
    const { svc, ada, bob, page } = await pair((s, a, b) => {
      s.befriend(a.id, b.id);
      b.bio = '<b>not bold</b>\nsecond line';
      s.seedServer('Kahve', a.id, [b.id]);
    });
    const voice = svc.state.serverChannels([...svc.state.serversOf(ada.id)][0]!.id).find((c) => c.type === 'voice')!;
    svc.setVoicePresence(voice.id, [ada.id, bob.id]);
    const bobInVoice = page.locator('.voice-person', { has: page.locator('.person-name', { hasText: /^Bob$/ }) });
    await bobInVoice.getByRole('button').click();
    await page.getByRole('menuitem', { name: 'Profili gör' }).click();
    const card = page.getByTestId('profile-card');
    await card.waitFor();
    expect(await card.locator('.tag').allTextContents()).toEqual(['Arkadaşın']);
    expect(await card.getByText('@bob').count()).toBe(1);
    const bio = card.getByTestId('profile-bio');
    expect(await bio.innerText()).toBe('<b>not bold</b>\nsecond line');
    expect(await bio.locator('b').count()).toBe(0);
    expect(await card.getByTestId('profile-joined').textContent()).toMatch(/^Sunucuya katıldı \d+ \S+ \d{4}$/);

    const notes = () => svc.requests.filter((r) => r.path === `/api/users/${bob.id}/note`).length;
    const note = card.locator('textarea[name=note]');
    await note.fill('  met at the\nchess club  ');
    await note.blur();
    await card.getByText('Kaydedildi').waitFor();
    expect(notes()).toBe(1);
    expect(svc.state.notes.get(`${ada.id}|${bob.id}`)).toBe('met at the\nchess club');
    // Edited back to what was saved (apart from the spaces around it): no request.
    await note.fill('met at the\nchess club ');
    await note.blur();
    await note.focus();
    await note.blur();
    await page.waitForTimeout(300);
    expect(notes()).toBe(1);
    await screenshot(page, 'people-profile-card');

    // The main button of a friend opens the thread at home.
    await card.getByRole('button', { name: 'Mesaj gönder' }).click();
    await expect.poll(() => card.count()).toBe(0);
    await expect.poll(() => dmItem(page, bob).getAttribute('aria-current')).toBe('page');
  });

  it('reads the saved note when opened again, and offers to add a stranger', async () => {
    const { svc, ada, bob, page } = await pair((s, a, b) => {
      s.seedServer('Kahve', a.id, [b.id]);
      s.state.notes.set(`${a.id}|${b.id}`, 'old note');
    });
    const voice = svc.state.serverChannels([...svc.state.serversOf(ada.id)][0]!.id).find((c) => c.type === 'voice')!;
    svc.setVoicePresence(voice.id, [ada.id, bob.id]);
    const bobInVoice = page.locator('.voice-person', { has: page.locator('.person-name', { hasText: /^Bob$/ }) });
    await bobInVoice.getByRole('button').click();
    await page.getByRole('menuitem', { name: 'Profili gör' }).click();
    const card = page.getByTestId('profile-card');
    await expect.poll(() => card.locator('textarea[name=note]').inputValue()).toBe('old note');
    await card.getByRole('button', { name: 'Arkadaş ekle' }).click();
    await card.getByRole('button', { name: 'İstek gönderildi' }).waitFor();
    expect(await card.getByRole('button', { name: 'İstek gönderildi' }).isDisabled()).toBe(true);
    expect(svc.state.requests.has(`${ada.id}|${bob.id}`)).toBe(true);
  });
});

/** A PNG made by the page itself: a 300 x 200 picture. */
async function pngBytes(page: Page): Promise<Buffer> {
  const base64 = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 300;
    canvas.height = 200;
    const context = canvas.getContext('2d')!;
    context.fillStyle = '#e03030';
    context.fillRect(0, 0, 300, 200);
    return canvas.toDataURL('image/png').split(',')[1]!;
  });
  return Buffer.from(base64, 'base64');
}

describe('own profile', () => {
  it('uploads a picture as a 256 x 256 JPEG seen on both sides, and removes it again', async () => {
    const { svc, ada, page, other } = await pair((s, a, b) => s.befriend(a.id, b.id));
    await page.getByRole('button', { name: 'Ayarlar', exact: true }).click();
    const settings = page.getByRole('dialog');
    await settings.getByRole('button', { name: 'Resim seç' }).waitFor();
    await settings.locator('input[name=avatarFile]').setInputFiles({
      name: 'me.png',
      mimeType: 'image/png',
      buffer: await pngBytes(page),
    });
    await settings.getByText('Kaydedildi').waitFor();
    const uploaded = svc.state.user(ada.id).avatar!;
    expect(uploaded.bytes.subarray(0, 2)).toEqual(Buffer.from([0xff, 0xd8]));
    const side = await page.evaluate(async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/jpeg' }));
      return [bitmap.width, bitmap.height];
    }, uploaded.bytes.toString('base64'));
    expect(side).toEqual([256, 256]);
    expect(svc.state.user(ada.id).avatar_version).toBe(1);

    await settings.locator('.person-avatar img').waitFor();
    await dmItem(other, ada).locator('.person-avatar img').waitFor();
    await settings.getByRole('button', { name: 'Resmi değiştir' }).waitFor();

    await settings.getByRole('button', { name: 'Kaldır', exact: true }).click();
    await settings.getByText('Kaldırıldı').waitFor();
    await expect.poll(() => settings.locator('.person-avatar img').count()).toBe(0);
    await expect.poll(() => dmItem(other, ada).locator('.person-avatar img').count()).toBe(0);

    // A new picture after the removal gets a new version, and both sides fetch it.
    const fetches = () => svc.requests.filter((r) => r.path === `/api/users/${ada.id}/avatar`).map((r) => r.query.v);
    await settings.locator('input[name=avatarFile]').setInputFiles({
      name: 'me.png',
      mimeType: 'image/png',
      buffer: await pngBytes(page),
    });
    await dmItem(other, ada).locator('.person-avatar img').waitFor();
    expect(svc.state.user(ada.id).avatar_version).toBe(2);
    expect(fetches().filter((v) => v === '2').length).toBe(2);
  });

  it('shows a picture it cannot read as a translated failure', async () => {
    const { page } = await pair();
    await page.getByRole('button', { name: 'Ayarlar', exact: true }).click();
    const settings = page.getByRole('dialog');
    await settings.locator('input[name=avatarFile]').setInputFiles({
      name: 'broken.png',
      mimeType: 'image/png',
      buffer: Buffer.from('not a picture'),
    });
    await settings.getByRole('alert').getByText('Bu resim okunamadı.').waitFor();
  });

  it('saves the bio with its counter and the display name', async () => {
    const { svc, ada, page } = await pair();
    await page.getByRole('button', { name: 'Ayarlar', exact: true }).click();
    const settings = page.getByRole('dialog');
    const bio = settings.locator('textarea[name=bio]');
    const saveBio = settings.locator('.bio-box').getByRole('button', { name: 'Kaydet' });
    expect(await saveBio.isDisabled()).toBe(true);
    await bio.fill('Analyst\nof engines');
    expect(await settings.getByTestId('bio-counter').textContent()).toBe('18 / 190');
    await saveBio.click();
    await settings.locator('.bio-box').getByText('Kaydedildi').waitFor();
    expect(svc.state.user(ada.id).bio).toBe('Analyst\nof engines');

    const name = settings.locator('input[name=displayName]');
    await name.fill('Ada L.');
    await name.locator('xpath=ancestor::form').getByRole('button', { name: 'Kaydet' }).click();
    await page.getByRole('region', { name: 'Ada L.' }).waitFor();
    expect(svc.state.user(ada.id).display_name).toBe('Ada L.');
  });
});

describe('administration', () => {
  it('lists pending reports and accounts; closing an account drops its session on the other page', async () => {
    let root!: UserRec;
    let ops!: UserRec;
    const { svc, bob, page, other } = await pair((s, a, b) => {
      root = s.seedUser({ username: 'root', display_name: 'Root', is_admin: true, email: 'root@Service.example' });
      ops = s.seedUser({ username: 'ops', display_name: 'Ops', is_admin: true });
      s.seedReport(a.id, b.id, { reason: 'rude\n<i>twice</i>', excerpt: 'go away\nnow', place: '#genel' });
      s.seedReport(a.id, ops.id, { reason: 'about an admin' });
      const done = s.seedReport(a.id, b.id, { reason: 'already looked at' });
      s.state.reports.get(done)!.resolved_at = s.state.clock.iso();
    });
    // Root signs in on the first page instead of Ada.
    await page.evaluate(
      (stored) => localStorage.setItem('morvo-app', JSON.stringify({ state: stored, version: 0 })),
      storedFor(svc, root),
    );
    await page.reload();
    await page.getByRole('button', { name: 'Ayarlar', exact: true }).click();
    await page.getByRole('button', { name: 'Yönetim' }).click();
    const reports = page.getByTestId('admin-report');
    await expect.poll(() => reports.count()).toBe(2);
    const aboutBob = reports.nth(0);
    expect(await aboutBob.locator('.admin-reason').innerText()).toBe('rude\n<i>twice</i>');
    expect(await aboutBob.locator('.admin-excerpt').innerText()).toBe('go away\nnow');
    expect(await aboutBob.locator('i').count()).toBe(0);
    expect(await aboutBob.getByText(/^Ada şikâyet etti · .+ · #genel$/).count()).toBe(1);
    // A report about an administrator only closes.
    expect(await reports.nth(1).getByRole('button').allTextContents()).toEqual(['Bakıldı, kapat']);

    const search = page.locator('input[name=accountSearch]');
    await search.fill('  SERVICE.EX ');
    await expect.poll(() => page.getByTestId('admin-account').count()).toBe(1);
    await search.fill('');
    const rootRow = page.locator(`[data-testid=admin-account][data-user="${root.id}"]`);
    expect(await rootRow.getByRole('button').count()).toBe(0);
    expect(await rootRow.locator('.tag').allTextContents()).toEqual(['Yönetici']);
    await screenshot(page, 'people-admin');

    await aboutBob.getByRole('button', { name: 'Hesabı kapat' }).click();
    await other.locator('input[name=identifier]').waitFor();
    expect(svc.state.user(bob.id).disabled_at).not.toBeNull();
    await expect.poll(() => reports.count()).toBe(1);
    const bobRow = page.locator(`[data-testid=admin-account][data-user="${bob.id}"]`);
    expect(await bobRow.locator('.tag').allTextContents()).toEqual(['Kapalı']);
    expect(await bobRow.getAttribute('data-closed')).toBe('true');

    await bobRow.getByRole('button', { name: 'Yeniden aç' }).click();
    await bobRow.getByRole('button', { name: 'Hesabı kapat' }).click();
    await bobRow.getByRole('button', { name: 'Vazgeç' }).click();
    await bobRow.getByRole('button', { name: 'Hesabı kapat' }).click();
    await bobRow.getByRole('button', { name: 'Evet, kapat' }).click();
    await bobRow.getByRole('button', { name: 'Yeniden aç' }).waitFor();
    await reports.nth(0).getByRole('button', { name: 'Bakıldı, kapat' }).click();
    await page.getByText('Bekleyen şikâyet yok.').waitFor();
  });
});
