// The people side inside the real program (its own engine, Chromium 102): a person's profile
// card opened from the voice channel, and the friends page with its tabs and requests.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { startProgram, waitFor } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';

test('opens a profile card and saves a note, then the friends page with a friend in voice and a request', async () => {
  const service = startService({
    users: [
      { username: 'ada', password: 'analytical engine', display_name: 'Ada Lovelace' },
      { username: 'bob', display_name: 'Bob' },
      { username: 'cem', display_name: 'Cem' },
    ],
    servers: [{ name: 'Kahve', owner: 'ada', members: ['bob'], voice: { Sohbet: ['bob'] } }],
    friends: [['ada', 'bob']],
    requests: [['cem', 'ada']],
  });
  const { url } = await service.ready;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await signIn(page, url, 'ada', 'analytical engine');

    const rail = page.getByRole('navigation', { name: 'Servers' });
    await rail.getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });
    const sidebar = page.getByRole('complementary', { name: 'Kahve', exact: true });
    const bob = sidebar.locator('.voice-person', { has: page.locator('.person-name', { hasText: /^Bob$/ }) });
    await bob.getByRole('button').click();
    await page.getByRole('menuitem', { name: 'View profile' }).click();
    const card = page.getByTestId('profile-card');
    await card.waitFor();
    assert.deepEqual(await card.locator('.tag').allTextContents(), ['Your friend']);
    assert.match(await card.getByTestId('profile-joined').textContent(), /^Joined the server \d+ \S+ \d{4}$/);
    await card.locator('textarea[name=note]').fill('plays chess');
    await card.locator('textarea[name=note]').blur();
    await card.getByText('Saved').waitFor();
    await page.keyboard.press('Escape');
    await waitFor('the card to close', async () => (await card.count()) === 0);

    await rail.getByRole('button', { name: 'Home' }).click();
    const friends = page.getByRole('region', { name: 'Friends', exact: true });
    await friends.waitFor();
    assert.equal(await page.getByTestId('friends-badge').textContent(), '1');
    await friends.getByRole('button', { name: 'All', exact: true }).click();
    await friends.locator('.friend-row', { hasText: 'Bob' }).getByText('In voice').waitFor();
    await friends.locator('[data-tab=pending]').click();
    await friends.locator('.friend-row', { hasText: 'Cem' }).getByText('Incoming request').waitFor();
    assert.equal(await friends.getByTestId('pending-badge').textContent(), '1');
  } finally {
    const status = await program.stop();
    await service.stop();
    assert.equal(status.code, 0, program.output);
  }
});
