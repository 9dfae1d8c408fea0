// Preparing a picture for a message, in Chromium's own decoder and canvas: which files go out
// unchanged, which are shrunk or re-encoded as JPEG, and which are refused.

import { build } from 'esbuild';
import { mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { englishStrings } from '../src/i18n/english';
import { kPictureRefused } from '../src/services/attachment_prepare';
import { launchChromium, serveDirectory } from './browser';

let browser: Browser;
let site: { url: string; close(): Promise<void> };
let page: Page;

beforeAll(async () => {
  const bundle = await build({
    stdin: {
      contents:
        "import { prepareAttachment } from './src/services/attachment_prepare';" +
        'Object.assign(window, { prepareAttachment });',
      resolveDir: join(__dirname, '..'),
      loader: 'ts',
    },
    bundle: true,
    write: false,
    format: 'iife',
    target: 'chrome102',
  });
  const dir = await mkdtemp(join(tmpdir(), 'morvo-prepare-'));
  await writeFile(join(dir, 'index.html'), '<!doctype html><title>prepare</title>');
  await writeFile(join(dir, 'prepare.js'), bundle.outputFiles[0]!.text);
  site = await serveDirectory(dir);
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(`${site.url}/index.html`);
  await page.addScriptTag({ url: `${site.url}/prepare.js` });
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

interface Offered {
  /** How the picture is made: drawn on a canvas and encoded, or a hand-made 1 x 1 GIF. */
  kind: 'image/png' | 'image/jpeg' | 'image/webp' | 'gif' | 'garbage';
  width: number;
  height: number;
  /** File size in bytes: the encoded picture is padded with zeros after its end. */
  bytes: number;
  transparent?: boolean;
}

interface Outcome {
  error?: string;
  type?: string;
  width?: number;
  height?: number;
  unchanged?: boolean;
  size?: number;
  /** The top-left pixel of the prepared picture, decoded again. */
  pixel?: number[];
}

function prepare(offered: Offered): Promise<Outcome> {
  return page.evaluate(async (o) => {
    const makeFile = async (): Promise<Blob> => {
      let body: Blob;
      let type: string = o.kind;
      if (o.kind === 'gif') {
        type = 'image/gif';
        body = new Blob([
          new Uint8Array([
            0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0, 0, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1,
            0, 0, 2, 2, 0x44, 1, 0, 0x3b,
          ]),
        ]);
      } else if (o.kind === 'garbage') {
        type = 'image/png';
        body = new Blob(['not a picture at all']);
      } else {
        const canvas = document.createElement('canvas');
        canvas.width = o.width;
        canvas.height = o.height;
        const context = canvas.getContext('2d')!;
        if (!o.transparent) {
          context.fillStyle = '#3080c0';
          context.fillRect(0, 0, o.width, o.height);
        }
        body = await new Promise<Blob>((resolve) => canvas.toBlob((b) => resolve(b!), o.kind, 0.9));
      }
      if (body.size > o.bytes) throw new Error(`the ${o.kind} is ${body.size} bytes before padding`);
      return new Blob([body, new Uint8Array(o.bytes - body.size)], { type });
    };
    const file = await makeFile();
    const prepare = (
      window as unknown as { prepareAttachment(f: Blob): Promise<{ picture: Blob; width: number; height: number }> }
    ).prepareAttachment;
    try {
      const { picture, width, height } = await prepare(file);
      const bitmap = await createImageBitmap(picture);
      const canvas = document.createElement('canvas');
      canvas.width = 1;
      canvas.height = 1;
      const context = canvas.getContext('2d')!;
      context.drawImage(bitmap, 0, 0);
      const pixel = Array.from(context.getImageData(0, 0, 1, 1).data);
      return { type: picture.type, width, height, unchanged: picture === file, size: picture.size, pixel };
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error) };
    }
  }, offered);
}

const MiB = 1024 * 1024;
// The page follows the browser's English.
const refused = englishStrings.get(kPictureRefused)!;

describe('prepareAttachment in the browser', () => {
  it.each<[string, Offered, Outcome]>([
    [
      'a 3000 x 1500 PNG of 900 KB is shrunk to 2000 x 1000 and sent as JPEG',
      { kind: 'image/png', width: 3000, height: 1500, bytes: 900_000 },
      { type: 'image/jpeg', width: 2000, height: 1000, unchanged: false },
    ],
    [
      'a 1200 x 800 PNG of 1 MB goes unchanged',
      { kind: 'image/png', width: 1200, height: 800, bytes: 1_000_000 },
      { type: 'image/png', width: 1200, height: 800, unchanged: true },
    ],
    [
      'a 1200 x 800 PNG of 2 MB is re-encoded as JPEG at the same size',
      { kind: 'image/png', width: 1200, height: 800, bytes: 2_000_000 },
      { type: 'image/jpeg', width: 1200, height: 800, unchanged: false },
    ],
    [
      'a 1999 pixels wide WEBP of 1.4 MB goes unchanged',
      { kind: 'image/webp', width: 1999, height: 600, bytes: 1.4 * MiB },
      { type: 'image/webp', width: 1999, height: 600, unchanged: true },
    ],
    [
      'a JPEG just over 1.5 MiB is re-encoded',
      { kind: 'image/jpeg', width: 640, height: 480, bytes: 1.5 * MiB + 1 },
      { type: 'image/jpeg', width: 640, height: 480, unchanged: false },
    ],
    [
      'a GIF of 3 MB goes unchanged (its animation kept)',
      { kind: 'gif', width: 1, height: 1, bytes: 3 * MiB },
      { type: 'image/gif', width: 1, height: 1, unchanged: true },
    ],
    ['a GIF of 5 MB is refused', { kind: 'gif', width: 1, height: 1, bytes: 5 * MiB }, { error: refused }],
    ['a file that is no picture is refused', { kind: 'garbage', width: 0, height: 0, bytes: 20 }, { error: refused }],
  ])('%s', async (_name, offered, expected) => {
    const outcome = await prepare(offered);
    expect(outcome).toMatchObject(expected);
    if (outcome.size !== undefined) expect(outcome.size).toBeLessThanOrEqual(4 * MiB);
  });

  it('draws a transparent picture over the dark grey fill', async () => {
    const outcome = await prepare({ kind: 'image/png', width: 1200, height: 800, bytes: 2_000_000, transparent: true });
    expect(outcome.type).toBe('image/jpeg');
    // JPEG is lossy: within a few steps of #121212, and opaque.
    const [r, g, b, a] = outcome.pixel!;
    for (const channel of [r!, g!, b!]) expect(Math.abs(channel - 0x12)).toBeLessThanOrEqual(3);
    expect(a).toBe(255);
  });
});
