// The look of the real program for a reviewer who does not run it: the main screens in both
// themes and both languages, written as pictures into build-logs/screenshots (or
// $MORVO_SCREENSHOTS): sign-in, a channel with a message's tools shown, the edit box, the voice
// stage of a call while Bob speaks (LiveKit's Node SDK, a tone) and while his share (a picture
// of one colour) is watched, the mini window, the soundboard, each settings section, friends and
// a direct message.
// The program's standard error holds no engine warning of the page ("ResizeObserver loop") and
// no failed update check meanwhile.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep } from '../lib/program.mjs';
import { NodeClient, publishColour } from '../lib/official_client.mjs';
import { kPassword, openKahve, restAs, sharedCall, startWorld, uploadSound, voiceRow } from '../lib/world.mjs';
import { toneWav } from '../lib/sound.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const folder = process.env.MORVO_SCREENSHOTS || join(root, 'build-logs/screenshots');

const kLooks = [
  { theme: 'grafit', language: 'tr' },
  { theme: 'petrol', language: 'en' },
  { theme: 'petrol', language: 'tr' },
  { theme: 'grafit', language: 'en' },
];

const inWorld = sharedCall(async ({ media, cleanups, startMainPage }) => {
  const world = await startWorld(media);
  cleanups.push(() => world.service.stop());
  const ada = await restAs(world.url, 'ada');
  const bob = await restAs(world.url, 'bob');
  const genel = world.ids.genel;
  await bob('POST', `/api/channels/${genel}/messages`, { content: 'Akşam oyuna var mısın? 🎮', attachments: [] });
  await bob('POST', `/api/channels/${genel}/messages`, { content: 'tamam', attachments: [] });
  await ada('POST', `/api/channels/${genel}/messages`, {
    content: 'Bu akşam dokuzda Sohbet kanalındayım, bağlantı: https://example.test/plan',
    attachments: [],
  });
  await ada('POST', `/api/channels/${genel}/messages`, { content: 'geliyorum 👍', attachments: [] });
  await bob('POST', '/api/friends/requests', { username: 'ada' });
  await ada('POST', `/api/friends/${world.users.bob}/accept`);
  await bob('POST', `/api/dms/${world.users.ada}/messages`, { content: 'Selam Ada, akşam görüşürüz.', attachments: [] });
  await uploadSound(world.url, world.servers.Kahve, 'zil', toneWav(1, 880, 0.3));
  await uploadSound(world.url, world.servers.Kahve, 'alkış', toneWav(1, 440, 0.3));
  // Bob is in "Sohbet"; he talks (a tone) when asked to, and the function returned stops him.
  // The media server names speakers as they start and stop, so he starts once Ada is in.
  const voice = new NodeClient('bob');
  cleanups.push(() => voice.close());
  const room = world.ids.Sohbet;
  await voice.connect(media.url, await media.token({ identity: world.users.bob, name: 'Bob', room }));
  const talk = async () => {
    const tone = await voice.publishTone('microphone', 300, 0.3);
    return async () => {
      tone.stop = true;
      await tone.done;
      await voice.room.localParticipant.unpublishTrack(tone.pub.sid);
    };
  };
  const { program, page } = await startMainPage();
  const sidebar = await openKahve(page, world.url, 'ada');
  // Bob's share, for the shot that needs it; the function returned ends it.
  const share = async () => {
    await bob('POST', `/api/channels/${room}/screen/start`);
    const picture = new NodeClient('bob-screen');
    await picture.connect(media.url, await media.token({ identity: `${world.users.bob}:screen`, room: `screen-${room}` }));
    const stopPicture = await publishColour(picture, [40, 120, 200], 640, 360);
    return async () => {
      await stopPicture();
      await picture.close();
      await bob('POST', `/api/channels/${room}/screen/stop`);
    };
  };
  return { world, program, page, sidebar, share, talk };
});

async function shoot(page, look, name) {
  mkdirSync(folder, { recursive: true });
  // Let dialogs, menus and hover fades settle.
  await sleep(350);
  await page.screenshot({ path: join(folder, `${look.theme}-${look.language}-${name}.png`) });
}

// Switches theme and language through the stores' local storage and a reload, as a restart would.
async function applyLook(page, look) {
  await page.evaluate((l) => {
    localStorage.setItem('morvo-theme', JSON.stringify({ state: { theme: l.theme }, version: 0 }));
    localStorage.setItem('morvo-language', JSON.stringify({ state: { language: l.language }, version: 0 }));
  }, look);
  await page.reload();
  await page.locator('.server-sidebar, .auth').first().waitFor({ timeout: 30000 });
}

// The world, the program and Bob's side of the call start first, within a test's limit of their own.
test('the program starts signed in, beside Bob in the voice channel', async () => {
  await inWorld();
});

for (const look of kLooks) test(`the main screens in ${look.theme}, ${look.language}`, async () => {
  const { page, program, share, talk } = await inWorld();
  await applyLook(page, look);
  const en = look.language === 'en';
  const t = (tr, english) => (en ? english : tr);
  const rail = page.getByRole('navigation', { name: t('Sunucular', 'Servers') });
  await rail.getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });
  const sidebar = page.getByRole('complementary', { name: 'Kahve', exact: true });
  await sidebar.getByText('genel').click();
  const item = (text) => page.locator('.message', { hasText: text });
  await item('geliyorum').waitFor({ timeout: 20000 });
  await item('tamam').hover();
  await shoot(page, look, 'channel-tools');
  await item('geliyorum').hover();
  await item('geliyorum').getByRole('button', { name: t('Düzenle', 'Edit') }).click();
  await shoot(page, look, 'channel-edit');
  await page.keyboard.press('Escape');

  await voiceRow(sidebar, 'Sohbet').click();
  const dock = page.locator('.dock');
  await dock.getByText(t('Ses bağlı', 'Voice connected')).waitFor({ timeout: 20000 });
  await page.locator('.tile').nth(1).waitFor({ timeout: 20000 });
  const stopTalking = await talk();
  await page.locator('.tile[data-speaking] .person-avatar[data-speaking]').waitFor({ timeout: 20000 });
  await shoot(page, look, 'voice-stage-speaking');
  await stopTalking();

  const stopShare = await share();
  const card = page.locator('.watch-card');
  await card.getByRole('button', { name: t('İzle', 'Watch'), exact: true }).click({ timeout: 20000 });
  await page.waitForFunction(() => document.querySelector('.screen-frame video')?.videoWidth > 0, null, {
    timeout: 20000,
  });
  await shoot(page, look, 'voice-stage-share');
  await page.getByRole('button', { name: t('İzlemeyi bırak', 'Stop watching') }).click();
  await stopShare();
  await card.waitFor({ state: 'detached', timeout: 15000 });

  // The mini window, opened from the voice bar unless the call opened it already.
  const miniSwitch = dock.locator('.voice-mini');
  if ((await miniSwitch.getAttribute('aria-pressed')) !== 'true') await miniSwitch.click();
  const mini = await program.page('mini');
  await mini.locator('.mini-head').getByText('Sohbet').waitFor({ timeout: 15000 });
  await shoot(mini, look, 'mini-window');
  await miniSwitch.click();

  await dock.getByRole('button', { name: t('Ses panosu', 'Soundboard') }).click();
  await page.locator('.soundboard-clip', { hasText: 'zil' }).hover();
  await shoot(page, look, 'soundboard');
  await dock.getByRole('button', { name: t('Ses panosu', 'Soundboard') }).click();
  await dock.getByRole('button', { name: t('Kanaldan ayrıl', 'Leave channel') }).click();

  await dock.getByRole('button', { name: t('Ayarlar', 'Settings') }).click();
  const sections = page.locator('.settings-nav button.section:not(.sign-out)');
  const count = await sections.count();
  for (let i = 0; i < count; i++) {
    await sections.nth(i).click();
    const id = (await sections.nth(i).textContent())
      .trim()
      .toLowerCase()
      .normalize('NFD')
      .replace(/[\u0300-\u036f]/g, '')
      .replace(/ı/g, 'i')
      .replace(/[^a-z0-9]+/g, '-');
    await shoot(page, look, `settings-${i + 1}-${id}`);
  }
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: t('Ana sayfa', 'Home') }).click();
  await page.getByRole('button', { name: t('Tümü', 'All'), exact: true }).click();
  await page.locator('.friend-row').first().waitFor();
  await shoot(page, look, 'friends');
  await page.locator('.dm-item', { hasText: 'Bob' }).click();
  await page.getByText('Selam Ada').waitFor();
  await shoot(page, look, 'direct-message');

  // Signed out and in again through the form.
  await page.locator('.dock').getByRole('button', { name: t('Ayarlar', 'Settings') }).click();
  await page.locator('.settings-nav .sign-out').click();
  await page.locator('input[name=identifier]').waitFor({ timeout: 20000 });
  await shoot(page, look, 'sign-in');
  await page.locator('input[name=identifier]').fill('ada');
  await page.locator('input[name=password]').fill(kPassword);
  await page.locator('form button[type=submit]').click();
  // Signed in again before the next look reloads the page.
  await page.locator('.dock').waitFor({ timeout: 20000 });
});

test('no engine warning of the page and no failed update check on standard error', async () => {
  const { program } = await inWorld();
  // The page's first update check has run by now (8 s after load).
  assert.doesNotMatch(program.output, /update check failed|ResizeObserver loop/, program.output);
});
