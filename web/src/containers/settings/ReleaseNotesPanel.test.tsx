// @vitest-environment happy-dom
// The release history in the about section follows the interface's language, item by item.

import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { noteIn, releaseNotes, type NoteText } from '../../services/release_notes';
import { setLanguage } from '../../stores/language';
import { domRootPerTest } from '../../test/dom_root';
import { ReleaseNotesPanel } from './ShellSettings';

const dom = domRootPerTest();
afterEach(() => setLanguage('tr'));

const items = releaseNotes.flatMap((entry) => [...entry.new, ...entry.fixed]);
const shownItems = () => [...dom.host().querySelectorAll('.release-card li')].map((li) => li.textContent);
const headings = () => [...dom.host().querySelectorAll('.release-card h5')].map((h) => h.textContent);

describe('the release notes panel', () => {
  it('shows every item in English under English headings, and in Turkish again after switching back', async () => {
    setLanguage('en');
    await dom.render(<ReleaseNotesPanel />);
    expect(shownItems()).toEqual(items.map((item) => item.en));
    expect(new Set(headings())).toEqual(new Set(["What's new", 'Fixes']));
    await act(async () => setLanguage('tr'));
    expect(shownItems()).toEqual(items.map((item) => item.tr));
    expect(new Set(headings())).toEqual(new Set(['Yenilikler', 'Düzeltmeler']));
  });

  it('has each item in English, written in English', () => {
    for (const item of items) {
      expect(item.en, item.tr).toBeDefined();
      expect(item.en, item.tr).not.toMatch(/[ğışçöüİĞŞÇÖÜ]/);
    }
  });

  it.each([
    [{ tr: 'Yalnızca Türkçe.' }, 'en', 'Yalnızca Türkçe.'],
    [{ tr: 'İkisi de var.', en: 'Both exist.' }, 'en', 'Both exist.'],
    [{ tr: 'İkisi de var.', en: 'Both exist.' }, 'tr', 'İkisi de var.'],
  ] as const)('shows %j in %s as %s', (text: NoteText, language, shown) => {
    expect(noteIn(text, language)).toBe(shown);
  });
});
