// Checks of the look that hold on every screen: no form control left to the browser's own
// drawing, and no two interactive elements of one message or soundboard clip on top of each
// other. Both run inside the page and return what they found, described for a failure message.

import type { Page } from 'playwright-core';

/**
 * Controls on screen drawn by the browser's defaults: a font other than the interface's (code
 * fields marked `mono` may use the interface's monospace face), a background or text colour equal
 * to the browser's own for that kind of control in a light or dark page, or a slider or checkbox
 * in the browser's own colours.
 */
export function defaultLookControls(page: Page): Promise<string[]> {
  return page.evaluate(async () => {
    const kKinds = ['button', 'input', 'search', 'textarea', 'select'] as const;
    type Kind = (typeof kKinds)[number];
    const make = (doc: Document, kind: Kind) => {
      if (kind === 'search') {
        const input = doc.createElement('input');
        input.type = 'search';
        return input;
      }
      return doc.createElement(kind);
    };
    // What the browser draws for each kind in a page without our styles, light and dark.
    const defaults = new Map<Kind, Set<string>>();
    for (const scheme of ['light', 'dark']) {
      const frame = document.createElement('iframe');
      frame.srcdoc = `<!doctype html><meta name="color-scheme" content="${scheme}"><body></body>`;
      document.body.append(frame);
      await new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
      const doc = frame.contentDocument!;
      for (const kind of kKinds) {
        const element = make(doc, kind);
        doc.body.append(element);
        const style = frame.contentWindow!.getComputedStyle(element);
        const seen = defaults.get(kind) ?? new Set<string>();
        seen.add(`background ${style.backgroundColor}`);
        seen.add(`text ${style.color}`);
        defaults.set(kind, seen);
      }
      frame.remove();
    }
    const face = getComputedStyle(document.body).fontFamily;
    const monoProbe = document.createElement('span');
    monoProbe.className = 'mono';
    document.body.append(monoProbe);
    const monoFace = getComputedStyle(monoProbe).fontFamily;
    monoProbe.remove();

    const describe = (el: Element) => {
      const name =
        el.getAttribute('aria-label') ?? el.getAttribute('placeholder') ?? el.textContent?.trim().slice(0, 30) ?? '';
      return `${el.tagName.toLowerCase()}${el.className ? `.${String(el.className).split(' ').join('.')}` : ''} "${name}"`;
    };
    const kindOf = (el: Element): Kind | null => {
      if (el instanceof HTMLButtonElement) return 'button';
      if (el instanceof HTMLTextAreaElement) return 'textarea';
      if (el instanceof HTMLSelectElement) return 'select';
      if (el instanceof HTMLInputElement) return el.type === 'search' ? 'search' : 'input';
      return null;
    };
    const found: string[] = [];
    for (const el of document.querySelectorAll('button, input, textarea, select')) {
      if (el.getClientRects().length === 0) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden') continue;
      const input = el instanceof HTMLInputElement ? el : null;
      if (input?.type === 'file' || input?.type === 'hidden') continue;
      const what = describe(el);
      const fontOk = style.fontFamily === face || (el.classList.contains('mono') && style.fontFamily === monoFace);
      if (!fontOk) found.push(`${what}: font ${style.fontFamily}`);
      if (input?.type === 'range' && style.appearance !== 'none') found.push(`${what}: the browser's slider`);
      if ((input?.type === 'checkbox' || input?.type === 'radio') && style.accentColor === 'auto')
        found.push(`${what}: the browser's ${input.type}`);
      if (input?.type === 'range' || input?.type === 'checkbox' || input?.type === 'radio') continue;
      const kind = kindOf(el)!;
      for (const part of [`background ${style.backgroundColor}`, `text ${style.color}`]) {
        if (defaults.get(kind)!.has(part)) found.push(`${what}: the browser's ${part}`);
      }
    }
    return found;
  });
}

/**
 * Pairs of interactive elements whose boxes overlap inside one element matching `rows` (each
 * message, each soundboard clip), with the row's text for the failure message.
 */
export function overlappingControls(page: Page, rows: string): Promise<string[]> {
  return page.evaluate((selector) => {
    const found: string[] = [];
    for (const row of document.querySelectorAll(selector)) {
      const boxes = [...row.querySelectorAll('button, a[href], input, textarea, select, [role="button"], [tabindex]')]
        .filter((el) => el.getClientRects().length > 0)
        .map((el) => ({ el, box: el.getBoundingClientRect() }))
        .filter(({ box }) => box.width > 0 && box.height > 0);
      for (let i = 0; i < boxes.length; i++) {
        for (let j = i + 1; j < boxes.length; j++) {
          const a = boxes[i]!;
          const b = boxes[j]!;
          if (a.el.contains(b.el) || b.el.contains(a.el)) continue;
          const x = Math.min(a.box.right, b.box.right) - Math.max(a.box.left, b.box.left);
          const y = Math.min(a.box.bottom, b.box.bottom) - Math.max(a.box.top, b.box.top);
          if (x > 0.5 && y > 0.5) {
            const name = (el: Element) => el.getAttribute('aria-label') ?? el.textContent?.trim().slice(0, 20);
            found.push(`"${row.textContent?.trim().slice(0, 30)}": "${name(a.el)}" over "${name(b.el)}"`);
          }
        }
      }
    }
    return found;
  }, rows);
}

/**
 * Interactive elements of one row reaching beyond it into the rows around it (where a press
 * would land on the neighbour), as in `overlappingControls`.
 */
export function controlsOutsideRows(page: Page, rows: string): Promise<string[]> {
  return page.evaluate((selector) => {
    const found: string[] = [];
    for (const row of document.querySelectorAll(selector)) {
      const frame = row.getBoundingClientRect();
      for (const el of row.querySelectorAll('button, a[href], input, textarea, select')) {
        const box = el.getBoundingClientRect();
        if (box.width === 0 || box.height === 0) continue;
        if (box.top < frame.top - 0.5 || box.bottom > frame.bottom + 0.5)
          found.push(`"${row.textContent?.trim().slice(0, 30)}": "${el.getAttribute('aria-label') ?? el.textContent}"`);
      }
    }
    return found;
  }, rows);
}
