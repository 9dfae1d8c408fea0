import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage, useLanguage } from '../stores/language';
import { englishSingulars, englishStrings } from './english';
import { fillPlaceholders, formatPercent, translate } from './translate';

afterEach(() => useLanguage.setState({ language: 'tr' }));

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]!).sort();
}

describe('translate', () => {
  it.each([
    ['en', 'Sunucuya ulaşılamıyor: {url}', { url: 'https://x.test' }, 'Cannot reach the server: https://x.test'],
    ['tr', 'Sunucuya ulaşılamıyor: {url}', { url: 'https://x.test' }, 'Sunucuya ulaşılamıyor: https://x.test'],
    ['en', 'İstek başarısız oldu ({status})', { status: 0 }, 'Request failed (0)'],
    ['en', '{channel} · {count} kişi', { channel: 'Lobi' }, 'Lobi · {count} people'],
    ['en', 'Giriş yap', { name: 'x' }, 'Sign in'],
    ['en', 'Tamam', undefined, 'Tamam'],
    ['tr', 'Tamam', undefined, 'Tamam'],
    [
      'en',
      '{name} seni {channel} kanalına taşıdı',
      { name: '{channel}', channel: 'Oyun' },
      '{channel} moved you to Oyun',
    ],
    ['en', '{name} seni {channel} kanalına taşıdı', undefined, '{name} moved you to {channel}'],
    ['en', 'Konuşmak için {key} tuşunu basılı tut', { key: '$& $1 $$' }, 'Hold $& $1 $$ to talk'],
    ['en', '{total} ses', { total: '1' }, '1 sound'],
    ['en', '{total} ses', { total: 0 }, '0 sounds'],
    ['en', '{shown} / {total} ses', { shown: 1, total: 1 }, '1 / 1 sound'],
    ['en', '{shown} / {total} ses', { shown: 1, total: 2 }, '1 / 2 sounds'],
    ['en', '{emoji}, {count} kişi', { emoji: '👍', count: 1 }, '👍, 1 person'],
    ['en', 'Kanalda {count} kişi var.', { count: 1 }, '1 person in the channel.'],
    ['en', 'yaklaşık {hours} saat izleme', { hours: 1 }, 'about 1 hour of watching'],
    ['en', 'yaklaşık {hours} saat izleme', { hours: 1.5 }, 'about 1.5 hours of watching'],
    ['tr', '{total} ses', { total: 1 }, '1 ses'],
  ] as const)('%s %j with %j', (language, key, values, expected) => {
    useLanguage.setState({ language });
    expect(translate(key, values)).toBe(expected);
  });

  it('fills each placeholder once, never inside an inserted value', () => {
    expect(fillPlaceholders('{a}{b}', { a: '{b}', b: 'B' })).toBe('{b}B');
    expect(fillPlaceholders('{toString} {constructor}', {})).toBe('{toString} {constructor}');
  });
});

describe('percentages', () => {
  it.each([
    ['tr', 100, '%100'],
    ['tr', 0, '%0'],
    ['en', 100, '100%'],
    ['en', 45, '45%'],
  ] as const)('%s writes %i as %s', (language, percent, written) => {
    setLanguage(language);
    expect(formatPercent(percent)).toBe(written);
  });
});

describe('the English table', () => {
  it('has a singular only for a row of the table, counted by one of its placeholders', () => {
    for (const [key, singular] of englishSingulars) {
      expect(englishStrings.has(key), key).toBe(true);
      expect(placeholders(key), key).toContain(singular.count);
      expect(placeholders(singular.text), key).toEqual(placeholders(key));
    }
  });

  it('has the 606 rows, each with the placeholders of its key and a text of its own', () => {
    expect(englishStrings.size).toBe(606);
    for (const [key, english] of englishStrings) {
      expect(placeholders(english), key).toEqual(placeholders(key));
      expect(english.trim(), key).not.toBe('');
    }
  });

  it('holds every key the sources translate', () => {
    const root = join(__dirname, '..');
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) walk(path);
        else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name)) files.push(path);
      }
    };
    walk(root);
    const used = new Map<string, string>();
    const call = /\btranslate\(\s*(['"])((?:\\.|(?!\1).)*)\1/g;
    for (const file of files) {
      for (const m of readFileSync(file, 'utf8').matchAll(call)) {
        used.set(JSON.parse(`"${m[2]!.replace(/\\'/g, "'").replace(/"/g, '\\"')}"`) as string, file);
      }
    }
    expect(used.size).toBeGreaterThan(5);
    // "Tamam" has no row on purpose: it stays Turkish in both languages.
    const missing = [...used].filter(([key]) => key !== 'Tamam' && !englishStrings.has(key));
    expect(missing).toEqual([]);
  });
});
