// The program updates itself from an update server of the test's own: HTTPS with a certificate
// authority made here, a manifest, and a package signed here with a minisign key made here. The
// program is a copy in a folder of its own, since installing replaces the running file. The build
// has no key of its own, so it takes the server, the key and the authority from the test's
// environment (a build with a key ignores them).
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { programPath, startProgram, waitFor, sleep } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';

const kNewVersion = '9.9.0';
const kChunks = 25;
const kChunkGapMs = 200;

// The key pair, the server's certificate and the packages, all made in `dir`.
function makeMaterial(dir) {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', join(dir, 'tls.key'), '-out', join(dir, 'tls.pem'), '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1'], { stdio: 'ignore' });
  execFileSync('minisign', ['-q', '-G', '-W', '-p', join(dir, 'key.pub'), '-s', join(dir, 'key.sec')], { stdio: 'ignore' });

  // The new "version" is a script that says it ran and with which arguments; the comment lines
  // after it make the download long enough to be seen in steps.
  const marker = join(dir, 'restarted');
  const script = `#!/bin/sh\nprintf 'new version started with [%s]\\n' "$*" > '${marker}'\nexit 0\n`;
  const padding = `#${'-'.repeat(1022)}\n`.repeat(1024);
  const good = Buffer.from(script + padding);
  writeFileSync(join(dir, 'package'), good);
  execFileSync('minisign', ['-q', '-S', '-s', join(dir, 'key.sec'), '-m', join(dir, 'package'),
    '-x', join(dir, 'package.minisig'), '-t', `morvo ${kNewVersion}`], { stdio: 'ignore' });
  // Tampered: the same signature over a package with one byte changed.
  const tampered = Buffer.from(good);
  tampered[20] ^= 0x20;
  return {
    marker,
    good,
    tampered,
    signature: readFileSync(join(dir, 'package.minisig')).toString('base64'),
    publicKey: readFileSync(join(dir, 'key.pub')).toString('base64'),
  };
}

// Serves the manifest (`offer` null: nothing newer than the running version) and the offered
// package, sent in kChunks pieces `gapMs` apart; `sent` counts the package bytes written.
function startUpdateServer(dir) {
  const server = {
    offer: null, // { version, body: Buffer, signature, gapMs }
    packageRequests: 0,
    sent: 0,
  };
  const https = createServer({ key: readFileSync(join(dir, 'tls.key')), cert: readFileSync(join(dir, 'tls.pem')) },
    async (req, res) => {
      const base = `https://127.0.0.1:${https.address().port}`;
      if (req.url === '/download/latest.json') {
        const offer = server.offer;
        res.setHeader('Content-Type', 'application/json');
        res.end(JSON.stringify({
          version: offer?.version ?? '2.5.1',
          notes: 'Faster joins',
          pub_date: '2026-12-14T10:00:00Z',
          platforms: { 'linux-x86_64': { url: `${base}/download/morvo-${offer?.version ?? '2.5.1'}`, signature: offer?.signature ?? '' } },
        }));
        return;
      }
      if (server.offer && req.url === `/download/morvo-${server.offer.version}`) {
        const body = server.offer.body;
        server.packageRequests += 1;
        server.sent = 0;
        res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
        const step = Math.ceil(body.length / kChunks);
        for (let at = 0; at < body.length; at += step) {
          const piece = body.subarray(at, at + step);
          server.sent += piece.length;
          res.write(piece);
          if (server.offer.gapMs) await sleep(server.offer.gapMs);
        }
        res.end();
        return;
      }
      res.writeHead(404).end();
    });
  return new Promise((resolveServer) => https.listen(0, '127.0.0.1', () => {
    server.url = `https://127.0.0.1:${https.address().port}/download/latest.json`;
    server.close = () => new Promise((r) => { https.closeAllConnections(); https.close(r); });
    resolveServer(server);
  }));
}

test('an update signed with the trusted key installs and restarts into it; a tampered one is refused', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'morvo-e2e-update-'));
  const material = makeMaterial(dir);
  const exe = join(dir, 'morvo');
  copyFileSync(programPath, exe);
  const original = readFileSync(exe);
  const updates = await startUpdateServer(dir);
  const service = startService({ users: [{ username: 'ada', password: 'analytical engine', display_name: 'Ada' }] });
  const { url } = await service.ready;
  const program = await startProgram({
    command: [exe],
    env: {
      MORVO_TEST_UPDATER_ENDPOINT: updates.url,
      MORVO_TEST_UPDATER_PUBKEY: material.publicKey,
      MORVO_TEST_UPDATER_CA: join(dir, 'tls.pem'),
    },
  });
  try {
    const page = await program.page('main');
    const warnings = [];
    page.on('console', (message) => warnings.push(message.text()));
    await signIn(page, url, 'ada', 'analytical engine');
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'About', exact: true }).click();

    // The check a few seconds after start reaches the server through its authority and finds
    // nothing newer.
    await dialog.getByText('You are on the latest version.').waitFor({ timeout: 60000 });

    // A tampered package: the background download is refused, and so is the installation, with
    // the failure on the dock's card and the program's file untouched.
    updates.offer = { version: kNewVersion, body: material.tampered, signature: material.signature, gapMs: 0 };
    await dialog.getByRole('button', { name: 'Check for updates' }).click();
    await waitFor('the refused background download', () => warnings.includes('update download failed'), 60000);
    await dialog.getByRole('button', { name: `Update to ${kNewVersion}` }).click();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const card = page.locator('.update-card');
    await card.locator('.error').getByText('The update could not be installed: The signature verification failed')
      .waitFor({ timeout: 60000 });
    assert.equal(await card.locator('.title').textContent(), `A new version is ready: ${kNewVersion}`);
    assert.equal(updates.packageRequests, 2);
    assert.ok(readFileSync(exe).equals(original), 'the program file is unchanged');
    assert.ok(!existsSync(`${exe}.update`), 'nothing is left next to the program');
    assert.ok(!existsSync(material.marker));

    // The signed package: "Restart" downloads it with progress, installs it and restarts into it.
    // The card never shows more than the server has sent.
    updates.offer = { version: kNewVersion, body: material.good, signature: material.signature, gapMs: kChunkGapMs };
    await card.getByRole('button', { name: 'Restart' }).click();
    const shown = [];
    for (;;) {
      const text = await card.locator('.title').textContent({ timeout: 2000 }).catch(() => null);
      if (text === null) break; // the page went away with the program
      const sentPercent = (updates.sent / material.good.length) * 100;
      const match = /^Installing 9\.9\.0%(\d+)$/.exec(text);
      if (match) {
        const percent = Number(match[1]);
        assert.ok(percent <= Math.ceil(sentPercent) + 1, `the card shows ${percent} % with ${sentPercent} % sent`);
        shown.push(percent);
      }
      if (program.child.exitCode !== null) break;
      await sleep(50);
    }
    assert.deepEqual(await program.exited, { code: 0, signal: null }, program.output);
    assert.ok(shown.some((p) => p > 0 && p < 100), `progress seen: ${shown.join(' ')}`);
    assert.deepEqual(shown, [...shown].sort((a, b) => a - b), 'progress only grows');
    const restarted = await waitFor('the new version started', () => existsSync(material.marker) && readFileSync(material.marker, 'utf8'), 30000);
    assert.equal(restarted, 'new version started with []\n');
    assert.ok(readFileSync(exe).equals(material.good), 'the program file is the new version');
  } finally {
    await program.stop();
    await service.stop();
    await updates.close();
    rmSync(dir, { recursive: true, force: true });
  }
});
