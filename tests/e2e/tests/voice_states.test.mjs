// The voice and microphone commands of the real program reach their states: with no call they
// answer null, a join goes to the room client, and the microphone list comes from the sound
// server.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { startProgram, invoke } from '../lib/program.mjs';

test('voice commands without a call answer null, a join reaches the room client, the microphone list has the rig\'s microphone', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    assert.deepEqual(await invoke(page, 'voice_disconnect', {}), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'voice_set_output', { gain: 0.5 }), { ok: true, value: null });
    assert.deepEqual(await invoke(page, 'native_mic_stop', {}), { ok: true, value: null });
    // A join the media server cannot answer fails with the room client's own text.
    const joined = await page.evaluate(async () => {
      const events = window.__MORVO__.channel(() => {});
      try {
        return { ok: true, value: await window.__MORVO__.invoke('voice_connect',
          { url: 'ws://127.0.0.1:9', token: 'not-a-token', onEvent: events.ref }) };
      } catch (e) {
        return { ok: false, error: e };
      } finally {
        events.close();
      }
    });
    assert.equal(joined.ok, false, JSON.stringify(joined));
    assert.equal(typeof joined.error, 'string');
    assert.notEqual(joined.error, '');
    assert.doesNotMatch(joined.error, /not found|state/i);
    const mics = await invoke(page, 'native_mic_devices', {});
    assert.equal(mics.ok, true, JSON.stringify(mics));
    assert.ok(mics.value.includes('Virtual_Mic'), JSON.stringify(mics.value));
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
