// Turkish is the source language: every interface text is written in Turkish in the code and is
// its own key into the English table. `translate` runs when a text is shown or built, so the
// language in force is the one of the view being rendered (the root view rebuilds on a change).

import { dateLocale, useLanguage } from '../stores/language';
import { englishSingulars, englishStrings } from './english';

export type TranslateValues = Readonly<Record<string, string | number>>;

const kPlaceholder = /\{([A-Za-z0-9_]+)\}/g;

/**
 * Fills placeholders in one pass over the text: a value that itself looks like a placeholder
 * (a display name "{channel}") is written as it is and never expanded again. A placeholder
 * without a value stays, curly brackets included.
 */
export function fillPlaceholders(text: string, values: TranslateValues): string {
  return text.replace(kPlaceholder, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

export function textFor(language: 'tr' | 'en', key: string, values?: TranslateValues): string {
  if (language !== 'en') return key;
  const singular = englishSingulars.get(key);
  if (singular && values && Number(values[singular.count]) === 1) return singular.text;
  return englishStrings.get(key) ?? key;
}

export function translate(key: string, values?: TranslateValues): string {
  const text = textFor(useLanguage.getState().language, key, values);
  return values ? fillPlaceholders(text, values) : text;
}

/**
 * A whole percentage written the way the interface's language writes it: "%40" in Turkish,
 * "40%" in English (the number formatter of the language's locale places the sign).
 */
export function formatPercent(percent: number): string {
  return new Intl.NumberFormat(dateLocale(), { style: 'percent', maximumFractionDigits: 0 }).format(percent / 100);
}
