// The soundboard and the voice settings in the real program, in one call on the media server
// stand-in with LiveKit's Node SDK as the other participant: a clip uploaded to the server is
// played from the voice bar's panel and heard on the "soundboard" track at its pitch and at half
// its level (every clip is sent at half scale); the microphone level set in the voice settings
// changes how loud the program's microphone arrives at the other side; after the call, the
// settings' microphone test shows the level of words played into the virtual microphone; with
// the rig's only microphone gone it fails with its error line, and once the microphone is back a
// second try works.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { waitFor, sleep } from '../lib/program.mjs';
import { startWorld, openKahve, voiceRow, uploadSound, sharedCall } from '../lib/world.mjs';
import { analyseWindows } from '../lib/official_client.mjs';
import { speech, playIntoMicrophone, loudestThroughMicrophone, toneWav } from '../lib/sound.mjs';

const kToneHz = 1000;
const kAmplitude = 0.5;


// One call for the whole file: the program signed in as Bob in "Sohbet", the other side there too.
const inCall = sharedCall(joinCall);

async function joinCall({ media, cleanups, startMainPage, joinAs }) {
  const { url, users, servers, ids, service } = await startWorld(media);
  cleanups.push(() => service.stop());
  const bob = users.bob;
  await uploadSound(url, servers.Kahve, 'bell', toneWav(3, kToneHz, kAmplitude));

  const { page } = await startMainPage();
  // The speech comparison runs with the light noise suppression and without the trimming of
  // playback delay: the strong suppression reshapes the synthetic voice on purpose.
  const sidebar = await openKahve(page, url, 'bob', { noiseMode: 'standard', trimDelay: false });

  const other = await joinAs('other', ids.Sohbet);

  await voiceRow(sidebar, 'Sohbet').click();
  const dock = page.locator('.dock');
  await dock.getByText('Voice connected').waitFor({ timeout: 20000 });
  await waitFor('the other side to see the program', () => other.remote(bob) !== undefined, 20000);
  return { page, dock, other, bob };
}

// The microphone test meter's highest reading while words play into the virtual microphone (the
// native stream may still be opening for the first words, so a few tries).
async function loudestOnMeter(meter) {
  const words = speech('Testing the microphone, one, two, three.');
  let loudest = 0;
  for (let i = 0; i < 3 && loudest <= 30; i++) {
    let done = false;
    const played = playIntoMicrophone(words.wav).finally(() => {
      done = true;
    });
    while (!done) {
      loudest = Math.max(loudest, Number(await meter.getAttribute('aria-valuenow')));
      await sleep(50);
    }
    await played;
  }
  return loudest;
}

test('a clip played from the panel is heard by the other side on the "soundboard" track', async () => {
  const { page, dock, other, bob } = await inCall();
  await dock.getByRole('button', { name: 'Soundboard' }).click();
  const panel = page.getByRole('dialog', { name: 'Soundboard' });
  await panel.getByText('1 sound', { exact: true }).waitFor({ timeout: 15000 });
  const clip = panel.locator('.soundboard-play', { hasText: 'bell' });
  await clip.click();

  const key = `${bob}:soundboard`;
  await waitFor('the other side to receive the soundboard track', () => other.frames.get(key) > 0, 20000);
  await sleep(2000);
  const heard = analyseWindows(other.lastHeard(key, 1000), 48000);
  console.log(`soundboard: ${heard.freqHz} Hz at ${heard.rmsDbfs.toFixed(1)} dBFS, purity ${heard.purity.toFixed(2)}`);
  assert.ok(Math.abs(heard.freqHz - kToneHz) <= 3, `soundboard heard at ${heard.freqHz} Hz`);
  const expectedDbfs = 20 * Math.log10((kAmplitude * 0.5) / Math.SQRT2);
  assert.ok(Math.abs(heard.rmsDbfs - expectedDbfs) <= 3, `soundboard at ${heard.rmsDbfs} dBFS, not ${expectedDbfs}`);
  assert.ok(heard.purity > 0.8, `soundboard purity ${heard.purity}`);
  // Once the clip has played, the panel lets it be pressed again.
  await waitFor('the clip to be free again', async () => !(await clip.isDisabled())
    && (await clip.getAttribute('data-playing')) === null, 10000);
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'detached' });
});

test('the microphone level of the voice settings is what the other side measures', async () => {
  const { page, other, bob } = await inCall();
  const key = `${bob}:microphone`;
  await waitFor('the other side to receive the program\'s microphone', () => other.frames.get(key) > 0, 20000);
  const words = speech('Every voice channel deserves a clear and steady sound.');
  // The loudness of the words at the other side.
  const level = () => loudestThroughMicrophone(other, key, words, 2);
  await sleep(1000);
  const full = await level();

  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Voice', exact: true }).click();
  const slider = dialog.locator('label.field', { hasText: 'Microphone level' }).locator('input[type=range]');
  await slider.evaluate((input) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '0.25');
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await dialog.locator('label.field', { hasText: 'Microphone level' }).getByText('25%', { exact: true }).waitFor();
  await page.keyboard.press('Escape');
  await sleep(1000); // the user gain moves smoothly to its new value
  const quarter = await level();

  const dropDb = 20 * Math.log10(full / quarter);
  console.log(`microphone at 100 %: RMS ${full.toFixed(4)}; at 25 %: RMS ${quarter.toFixed(4)} (${dropDb.toFixed(1)} dB lower)`);
  assert.ok(full > 0.01, `the microphone's speech did not reach the other side (RMS ${full})`);
  // A quarter is 12 dB; the other side's decoder and the gate leave a few dB either way.
  assert.ok(dropDb > 7 && dropDb < 18, `the microphone level moved the sound by ${dropDb.toFixed(1)} dB, not about 12`);
});

test('out of the call, the microphone test of the voice settings shows the level of speech in the microphone', async () => {
  const { page, dock } = await inCall();
  await dock.getByRole('button', { name: 'Leave channel' }).click();
  await dock.getByText('Voice connected').waitFor({ state: 'detached', timeout: 15000 });

  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Voice', exact: true }).click();
  const meter = dialog.getByRole('meter', { name: 'Microphone level' });
  await dialog.getByRole('button', { name: 'Test microphone' }).click();
  await dialog.getByRole('button', { name: 'Stop microphone test' }).waitFor();

  const loudest = await loudestOnMeter(meter);
  console.log(`microphone test meter: highest ${loudest} %`);
  // 30 % of the meter is -59 dBFS: speech is well above it, a dead stream stays at 0.
  assert.ok(loudest > 30, `the meter did not show the speech (highest ${loudest} %)`);

  // Ending the test closes the stream and the meter falls back to empty.
  await dialog.getByRole('button', { name: 'Stop microphone test' }).click();
  await waitFor('the meter to empty', async () => (await meter.getAttribute('aria-valuenow')) === '0', 10000);
  await page.keyboard.press('Escape');
});

test('with the only microphone gone the microphone test fails with its error line; back, a second try works', async () => {
  const { page, dock } = await inCall();
  if (await dock.getByText('Voice connected').count()) {
    await dock.getByRole('button', { name: 'Leave channel' }).click();
    await dock.getByText('Voice connected').waitFor({ state: 'detached', timeout: 15000 });
  }

  // The rig's virtual microphone goes, as an unplugged headset would: the sound server's default
  // source is then a monitor, which is no microphone.
  const vmic = () => execFileSync('pactl', ['list', 'short', 'modules'], { encoding: 'utf8' }).trim().split('\n')
    .map((line) => line.split('\t'))
    .find((fields) => fields[1] === 'module-remap-source' && /\bsource_name=vmic\b/.test(fields[2]));
  const plugIn = () => {
    execFileSync('pactl', ['load-module', 'module-remap-source', 'master=micfeed.monitor', 'source_name=vmic',
      'source_properties=device.description=Virtual_Mic']);
    execFileSync('pactl', ['set-default-source', 'vmic']);
  };
  execFileSync('pactl', ['unload-module', vmic()[0]]);
  try {
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Voice', exact: true }).click();
    const meter = dialog.getByRole('meter', { name: 'Microphone level' });
    await dialog.getByRole('button', { name: 'Test microphone' }).click();
    await dialog.getByRole('alert').getByText('The microphone test could not start. Check the microphone permission.')
      .waitFor({ timeout: 15000 });
    // The test is off again, ready for another try.
    await dialog.getByRole('button', { name: 'Test microphone' }).waitFor();

    plugIn();
    await dialog.getByRole('button', { name: 'Test microphone' }).click();
    await dialog.getByRole('button', { name: 'Stop microphone test' }).waitFor();
    const loudest = await loudestOnMeter(meter);
    console.log(`microphone test meter once the microphone is back: highest ${loudest} %`);
    assert.ok(loudest > 30, `the meter did not show the speech once the microphone was back (highest ${loudest} %)`);
    await dialog.getByRole('button', { name: 'Stop microphone test' }).click();
    await waitFor('the meter to empty', async () => (await meter.getAttribute('aria-valuenow')) === '0', 10000);
    await page.keyboard.press('Escape');
  } finally {
    if (!vmic()) plugIn();
  }
});
