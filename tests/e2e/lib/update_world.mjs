// An update server of a test's own and a copy of the program pointed at it: HTTPS with a
// certificate authority made here, a manifest, and a package signed here with a minisign key made
// here. The program is a copy in a folder of its own, since installing replaces the running file.
// The build has no key of its own, so it takes the server, the key and the authority from the
// test's environment (a build with a key ignores them).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { programPath, startProgram, waitFor, sleep } from './program.mjs';
import { startService } from './service.mjs';
import { signIn } from './sign_in.mjs';

export const kNewVersion = '9.9.0';
const kChunks = 25;
export const kChunkGapMs = 200;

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

// Serves the manifest (`offer` null: nothing newer than the running version; each answer waits
// the next of `manifestDelaysMs`) and the offered package, sent in kChunks pieces `gapMs` apart;
// `sent` counts the package bytes written.
function startUpdateServer(dir) {
  const server = {
    offer: null, // { version, body: Buffer, signature, gapMs }
    packageRequests: 0,
    checks: 0,
    manifestDelaysMs: [], // how long each coming manifest request waits, in order
    sent: 0,
  };
  const https = createServer({ key: readFileSync(join(dir, 'tls.key')), cert: readFileSync(join(dir, 'tls.pem')) },
    async (req, res) => {
      const base = `https://127.0.0.1:${https.address().port}`;
      if (req.url === '/download/latest.json') {
        server.checks += 1;
        const delayMs = server.manifestDelaysMs.shift();
        if (delayMs) await sleep(delayMs);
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

// A copy of the program in a folder of its own, pointed at an update server of the test's own.
export async function startUpdateWorld() {
  const dir = mkdtempSync(join(tmpdir(), 'morvo-e2e-update-'));
  const material = makeMaterial(dir);
  const exe = join(dir, 'morvo');
  copyFileSync(programPath, exe);
  const original = readFileSync(exe);
  const updates = await startUpdateServer(dir);
  const program = await startProgram({
    command: [exe],
    env: {
      MORVO_TEST_UPDATER_ENDPOINT: updates.url,
      MORVO_TEST_UPDATER_PUBKEY: material.publicKey,
      MORVO_TEST_UPDATER_CA: join(dir, 'tls.pem'),
    },
  });
  const world = { dir, material, exe, original, updates, program };
  world.close = async () => {
    await program.stop();
    await updates.close();
    rmSync(dir, { recursive: true, force: true });
  };
  // The program restarted into the signed package: it ended by itself and the new "version" ran.
  world.restartedIntoNewVersion = async (warnings) => {
    // An unreferenced timer: a pending one would keep the test file running after its tests.
    const exited = await Promise.race([program.exited, new Promise((r) => setTimeout(r, 60000, null).unref())]);
    assert.deepEqual(exited, { code: 0, signal: null }, `warnings: ${warnings.join(' | ')}\n${program.output}`);
    const restarted = await waitFor('the new version started',
      () => existsSync(material.marker) && readFileSync(material.marker, 'utf8'), 30000);
    assert.equal(restarted, 'new version started with []\n');
    assert.ok(readFileSync(exe).equals(material.good), 'the program file is the new version');
  };
  return world;
}

async function openAbout(page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'About', exact: true }).click();
  return dialog;
}

// The same world with Ada signed in to a service of the test's own and Settings open on About,
// once the check a few seconds after start has found nothing newer (through the server's
// authority). `warnings` collects the page's console; `close` also stops the service.
export async function startSignedInUpdateWorld() {
  const world = await startUpdateWorld();
  const service = startService({ users: [{ username: 'ada', password: 'analytical engine', display_name: 'Ada' }] });
  const closeWorld = world.close;
  world.close = async () => {
    await closeWorld();
    await service.stop();
  };
  try {
    const { url } = await service.ready;
    const page = await world.program.page('main');
    const warnings = [];
    page.on('console', (message) => warnings.push(message.text()));
    await signIn(page, url, 'ada', 'analytical engine');
    const dialog = await openAbout(page);
    await dialog.getByText('You are on the latest version.').waitFor({ timeout: 60000 });
    return Object.assign(world, { page, warnings, dialog });
  } catch (error) {
    await world.close();
    throw error;
  }
}
