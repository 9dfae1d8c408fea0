// What every browser test of the built page shares: one Chromium and one static server for the
// file, and per test a fresh service test double, a fresh browser context that refuses anything
// beyond this machine, and a page whose local storage starts as the test says.

import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { englishStrings } from '../src/i18n/english';
import { startTestService, type TestService } from '../test-service/service';
import type { ServiceConfig } from '../test-service/core';
import { launchChromium, serveDirectory } from './browser';

export interface Harness {
  svc: TestService;
  page: Page;
  pageErrors: string[];
}

let browser: Browser;
let site: { url: string; close(): Promise<void> };
let current: (Harness & { external: string[]; others: Page[] }) | null = null;

/** Call once at the top of a test file; `args` are extra Chromium switches. */
export function useBrowser(args: string[] = []): void {
  beforeAll(async () => {
    site = await serveDirectory(join(__dirname, '..', 'dist'));
    browser = await launchChromium(args);
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });
  afterEach(async () => {
    if (!current) return;
    const { external, page, svc, others } = current;
    current = null;
    expect(external).toEqual([]);
    for (const other of others) await other.context().close();
    await page.context().close();
    await svc.stop();
  });
}

export interface StoredState {
  serverUrl?: string;
  token?: string;
  user?: unknown;
  language?: 'tr' | 'en';
  theme?: 'grafit' | 'petrol';
}

/** A fresh service and page; local storage is seeded once, before the page's first load. */
export async function openPage(
  stored: (svc: TestService) => StoredState = (svc) => ({ serverUrl: svc.url }),
  config: Partial<ServiceConfig> = {},
  init?: string,
): Promise<Harness> {
  const svc = await startTestService(config);
  const external: string[] = [];
  current = { svc, page: null as unknown as Page, pageErrors: [], external, others: [] };
  const { page, pageErrors } = await seededPage(stored(svc), external, init);
  current.page = page;
  current.pageErrors = pageErrors;
  await page.goto(`${site.url}/index.html`);
  return current;
}

/**
 * A second signed-in person in the same test: a page of its own browser context, against the
 * service of the page opened first. Closed with the test.
 */
export async function openAnotherPage(stored: StoredState): Promise<{ page: Page; pageErrors: string[] }> {
  if (!current) throw new Error('openPage first');
  const other = await seededPage(stored, current.external);
  current.others.push(other.page);
  await other.page.goto(`${site.url}/index.html`);
  return other;
}

async function seededPage(
  state: StoredState,
  external: string[],
  init?: string,
): Promise<{ page: Page; pageErrors: string[] }> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 760 } });
  await context.route(
    (url) => url.hostname !== '127.0.0.1',
    (route) => {
      external.push(route.request().url());
      return route.abort();
    },
  );
  const page = await context.newPage();
  const pageErrors: string[] = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  if (init) await page.addInitScript({ content: init });
  await page.addInitScript((s: StoredState) => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    const app: Record<string, unknown> = {};
    if (s.serverUrl !== undefined) app.serverUrl = s.serverUrl;
    if (s.token !== undefined) app.token = s.token;
    if (s.user !== undefined) app.user = s.user;
    localStorage.setItem('morvo-app', JSON.stringify({ state: app, version: 0 }));
    localStorage.setItem('morvo-language', JSON.stringify({ state: { language: s.language ?? 'tr' }, version: 0 }));
    if (s.theme) localStorage.setItem('morvo-theme', JSON.stringify({ state: { theme: s.theme }, version: 0 }));
  }, state);
  return { page, pageErrors };
}

/** Texts on screen (text nodes and the labels people and screen readers meet), in order. */
export function visibleTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === Node.TEXT_NODE) {
        const parent = node.parentElement;
        const text = node.textContent?.trim() ?? '';
        if (text && parent && parent.getClientRects().length > 0) out.push(text);
        continue;
      }
      const element = node as Element;
      for (const name of ['aria-label', 'title', 'placeholder', 'alt']) {
        const value = element.getAttribute(name)?.trim();
        if (value) out.push(value);
      }
    }
    return out;
  });
}

const kTurkishLetters = /[çğıöşüÇĞİÖŞÜ]/;
/** Turkish texts of the interface that read differently in English. */
const kTurkishKeys = new Set([...englishStrings].filter(([tr, en]) => tr !== en).map(([tr]) => tr));

/**
 * The Turkish left on screen: any text with a Turkish letter, or equal to a Turkish interface
 * text. `allowed` are texts that stay as they are (a language's own name, service data).
 */
export async function turkishOnScreen(page: Page, allowed: ReadonlyArray<string> = []): Promise<string[]> {
  const texts = await visibleTexts(page);
  return texts.filter((t) => !allowed.includes(t) && (kTurkishLetters.test(t) || kTurkishKeys.has(t)));
}

export const kScreenshotDir = join(__dirname, '..', 'test-results', 'screenshots');

export async function screenshot(page: Page, name: string): Promise<void> {
  await mkdir(kScreenshotDir, { recursive: true });
  // Let the dialog and button animations settle first.
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(kScreenshotDir, `${name}.png`) });
}
