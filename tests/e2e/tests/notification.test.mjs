// Desktop notifications reach the session's notification server (dunst) as plain text: markup
// in other users' names and messages is shown as written, never rendered.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, invoke, waitFor } from '../lib/program.mjs';

function history() {
  execFileSync('dunstctl', ['close-all']);
  const parsed = JSON.parse(execFileSync('dunstctl', ['history'], { encoding: 'utf8' }));
  return parsed.data[0].map((n) => ({ app: n.appname.data, summary: n.summary.data, body: n.body.data, message: n.message.data }));
}

test('a notification with markup in its text is shown as plain text', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    assert.deepEqual(await invoke(page, 'shell:notification_permission'), { ok: true, value: 'granted' });
    assert.deepEqual(await invoke(page, 'shell:notification_notify',
      { title: 'Ann <b>', body: 'see <a href="https://x.example">this</a> & <i>that</i>' }), { ok: true, value: null });
    const shown = await waitFor('the notification', () => history().find((n) => n.app === 'Morvo'));
    assert.equal(shown.summary, 'Ann <b>');
    assert.equal(shown.body, 'see &lt;a href=&quot;https://x.example&quot;&gt;this&lt;/a&gt; &amp; &lt;i&gt;that&lt;/i&gt;');
    assert.doesNotMatch(shown.message, /<a |<i>/);
    const denied = await invoke(page, 'shell:notification_notify', { body: 'no title' });
    assert.deepEqual(denied, { ok: false, error: 'a notification needs a title' });
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
