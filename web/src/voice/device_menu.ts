// What the dock's quick device menus list: the system default first, then the devices of the
// engine that plays the call. The empty value stands for the system default.

import { translate } from '../i18n/translate';
import type { WebDevice } from './voice_settings';

export interface MenuChoice {
  value: string;
  label: string;
}

export interface MenuChoices {
  choices: MenuChoice[];
  /** The value that carries the check mark. */
  current: string;
  hint: string | null;
}

const systemDefault = (): MenuChoice => ({ value: '', label: translate('Sistem varsayılanı') });

/** Native names; a stored name that is not plugged in stays choosable, first and marked. */
export function nativeMenuChoices(names: ReadonlyArray<string>, stored: string | null): MenuChoices {
  const choices = [systemDefault()];
  if (stored !== null && !names.includes(stored)) {
    choices.push({ value: stored, label: translate('{name} (bağlı değil)', { name: stored }) });
  }
  for (const name of names) choices.push({ value: name, label: name });
  return { choices, current: stored ?? '', hint: null };
}

/** The web view's labelled devices; "default" is the system default's own entry. */
export function webMenuChoices(devices: ReadonlyArray<WebDevice>, stored: string | null): MenuChoices {
  const labelled = devices.filter((d) => d.label !== '' && d.deviceId !== 'default');
  return {
    choices: [systemDefault(), ...labelled.map((d) => ({ value: d.deviceId, label: d.label }))],
    current: stored === null || stored === 'default' ? '' : stored,
    hint: devices.some((d) => d.label === '') ? translate('Diğer cihazlar bir ses kanalına girince listelenir.') : null,
  };
}

/** What a web choice stores: the system default is the id "default". */
export function webDeviceValue(value: string): string {
  return value === '' ? 'default' : value;
}
