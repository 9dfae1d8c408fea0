// Rooms of the page that fail to connect, in the real program with the page's own LiveKit client
// (the bundled livekit-client, which emits its disconnect before a failed connect rejects):
// against the media server stand-in refusing the token, closing the socket during the join, and
// at an address where nothing listens. An in-page voice join says it could not reach the voice
// server (never that a call was lost) and leaves no call behind; a watch that cannot connect
// shows its error and the share's card comes back. Each fault ends before the next case, and a
// join or watch right after it works again.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import net from 'node:net';
import { waitFor } from '../lib/program.mjs';
import { startWorld, openKahve, voiceRow, restAs, callFile } from '../lib/world.mjs';
import { NodeClient } from '../lib/official_client.mjs';

const kCouldNotConnect = 'Could not reach the voice server. Check your internet connection; if it goes on, the voice server may be down.';

const { cleanups, startMedia, startMainPage } = callFile();

// A TCP door to the stand-in that the test can shut: shut, the address refuses every new
// connection, as a media server that is down does; connections already through stay up.
async function door(port) {
  const sockets = new Set();
  let server = null;
  let listenPort = 0;
  const open = () => new Promise((resolve) => {
    server = net.createServer((client) => {
      const upstream = net.connect(port, '127.0.0.1');
      for (const s of [client, upstream]) {
        sockets.add(s);
        s.on('close', () => sockets.delete(s));
        s.on('error', () => {});
      }
      client.pipe(upstream).pipe(client);
    });
    server.listen(listenPort, '127.0.0.1', resolve);
  });
  await open();
  listenPort = server.address().port;
  return {
    url: `ws://127.0.0.1:${listenPort}`,
    // The listening socket closes at once; close's callback would wait for the open connections.
    shut: () => { server.close(); },
    open,
    close: async () => {
      for (const s of sockets) s.destroy();
      if (server.listening) server.close();
    },
  };
}

// Each fault: set on the stand-in (or the door) and ended again.
const faults = [
  {
    name: 'the server refuses the token',
    set: ({ media }) => media.refuseTokens({ count: 100, status: 401, message: 'token refused by the test' }),
    end: ({ media }) => { media.refusals.length = 0; },
  },
  {
    name: 'the server closes the socket during the join',
    set: ({ media }) => media.closeJoins({ count: 100 }),
    end: ({ media }) => { media.joinsToClose.length = 0; },
  },
  {
    name: 'nothing listens at the address',
    set: ({ gate }) => gate.shut(),
    end: ({ gate }) => gate.open(),
  },
];

const world = {};

test('an in-page voice join that cannot connect says so, never that the call was lost', async () => {
  const media = await startMedia();
  const gate = await door(media.port);
  cleanups.push(() => gate.close());
  const { url, users, ids, service } = await startWorld({ url: gate.url, config: media.config });
  cleanups.push(() => service.stop());
  const { page } = await startMainPage();
  const pageLog = [];
  page.on('console', (m) => pageLog.push(`${m.type()}: ${m.text()}`));
  let sidebar;
  try {
    sidebar = await openKahve(page, url, 'bob', { nativeEngine: false, noiseMode: 'standard' });
  } catch (error) {
    console.log(`page console:\n${pageLog.join('\n')}`);
    throw error;
  }
  const dock = page.locator('.dock');
  Object.assign(world, { media, gate, url, users, ids, page, sidebar, dock });

  for (const fault of faults) {
    await fault.set(world);
    await voiceRow(sidebar, 'Sohbet').click();
    try {
      await page.getByRole('alert').getByText(kCouldNotConnect).waitFor({ timeout: 30000 });
    } catch (error) {
      console.log(`page console:\n${pageLog.slice(-30).join('\n')}`);
      throw new Error(`${fault.name}: ${error.message}`);
    }
    assert.equal(await page.getByText('Voice connection lost').count(), 0, fault.name);
    assert.equal(await dock.getByText('Voice connected').count(), 0, fault.name);
    assert.equal(await page.locator('audio').count(), 0, `${fault.name}: audio elements stayed`);
    await fault.end(world);
  }
  // With the faults gone the same join goes through.
  await voiceRow(sidebar, 'Sohbet').click();
  await dock.getByText('Voice connected').waitFor({ timeout: 30000 });
  await waitFor('the stand-in to have Bob in the call', () => media.rooms.get(ids.Sohbet)?.participants.has(users.bob), 20000);
});

test('a watch that cannot connect shows its error and gives the watch card back', async () => {
  const { media, url, users, ids, page } = world;
  assert.ok(page, 'the first case did not get the program into the call');
  const channel = ids.Sohbet;
  // Ada shares a picture into the channel's share room, as the service announced.
  const rest = await restAs(url, 'ada');
  await rest('POST', `/api/channels/${channel}/screen/start`);
  const picture = new NodeClient('ada-screen');
  cleanups.push(() => picture.close());
  await picture.connect(media.url, await media.token({ identity: `${users.ada}:screen`, room: `screen-${channel}` }));
  const card = page.locator('.watch-card');
  await page.locator('.voice-bar-show').click();
  await card.getByRole('button', { name: 'Watch' }).waitFor({ timeout: 20000 });

  for (const fault of faults) {
    await fault.set(world);
    await card.getByRole('button', { name: 'Watch' }).click();
    const alert = page.locator('.screen-message[role="alert"]');
    try {
      await alert.waitFor({ timeout: 30000 });
    } catch (error) {
      throw new Error(`${fault.name}: no error shown (${error.message})`);
    }
    const text = (await alert.innerText()).replace('×', '').trim();
    console.log(`${fault.name}: "${text}"`);
    assert.ok(text.length > 0, fault.name);
    await card.getByRole('button', { name: 'Watch' }).waitFor({ timeout: 15000 });
    await alert.getByRole('button', { name: 'Close' }).click();
    await fault.end(world);
  }
  // With the faults gone the watch goes through.
  await card.getByRole('button', { name: 'Watch' }).click();
  await page.getByRole('button', { name: 'Stop watching' }).waitFor({ timeout: 20000 });
  assert.equal(await page.locator('.screen-message[role="alert"]').count(), 0);
});
