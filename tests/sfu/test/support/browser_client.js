// Starts Debian's Chromium headless with a fresh profile and a page that runs livekit-client
// (bundled here with esbuild), served from a loopback HTTP server.
import http from 'node:http';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const kChromiumFlags = ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--no-first-run', '--use-fake-ui-for-media-stream',
  '--use-fake-device-for-media-stream', '--autoplay-policy=no-user-gesture-required'];

let bundle;
async function pageBundle() {
  bundle ??= (await build({
    entryPoints: [path.join(here, 'page_client.js')], bundle: true, write: false, format: 'iife',
    platform: 'browser', target: 'chrome120', logLevel: 'silent',
  })).outputFiles[0].text;
  return bundle;
}

export class BrowserClient {
  async start() {
    const js = await pageBundle();
    this.http = http.createServer((req, res) => {
      if (req.url === '/client.js') {
        res.writeHead(200, { 'content-type': 'text/javascript' });
        return res.end(js);
      }
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end('<!doctype html><meta charset="utf-8"><script src="/client.js"></script>');
    });
    await new Promise((r) => this.http.listen(0, '127.0.0.1', r));
    this.profile = mkdtempSync(path.join(tmpdir(), 'sfu-chromium-'));
    this.context = await chromium.launchPersistentContext(this.profile, {
      executablePath: '/usr/bin/chromium', headless: true, args: kChromiumFlags,
    });
    this.page = this.context.pages()[0] ?? await this.context.newPage();
    this.console = [];
    this.page.on('console', (m) => this.console.push(m.text()));
    await this.page.goto(`http://127.0.0.1:${this.http.address().port}/`);
    return this;
  }

  call(fn, ...args) {
    return this.page.evaluate(([f, a]) => window[f](...a), [fn, args]);
  }

  async close() {
    await this.context?.close().catch(() => {});
    await new Promise((r) => (this.http ? this.http.close(r) : r()));
    if (this.profile) rmSync(this.profile, { recursive: true, force: true });
  }
}
