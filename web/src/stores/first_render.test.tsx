// @vitest-environment happy-dom
// The stored session, language and theme are in place when the page renders for the first
// time: the first committed markup already shows them, with no default flashing first.

import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, expect, it, vi } from 'vitest';
import { installMemoryStorage } from '../test/memory_storage';

beforeEach(() => {
  vi.resetModules();
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

it('renders the stored state on the first render and applies language and theme to the document', async () => {
  const storage = installMemoryStorage();
  storage.setItem('morvo-app', JSON.stringify({ state: { token: 'tok-9' }, version: 0 }));
  storage.setItem('morvo-language', JSON.stringify({ state: { language: 'en' }, version: 0 }));
  storage.setItem('morvo-theme', JSON.stringify({ state: { theme: 'petrol' }, version: 0 }));
  const { useSessionStore } = await import('./session');
  const { useLanguage } = await import('./language');
  await import('./theme');
  const { translate } = await import('../i18n/translate');

  const renders: string[] = [];
  function Probe() {
    const token = useSessionStore((s) => s.token);
    const language = useLanguage((s) => s.language);
    const text = `${token} ${language} ${translate('Giriş yap')}`;
    renders.push(text);
    return <p>{text}</p>;
  }
  const host = document.createElement('div');
  await act(async () => createRoot(host).render(<Probe />));
  expect(renders[0]).toBe('tok-9 en Sign in');
  expect(host.textContent).toBe('tok-9 en Sign in');
  expect(document.documentElement.lang).toBe('en');
  expect(document.documentElement.getAttribute('data-theme')).toBe('petrol');

  await act(async () => useLanguage.setState({ language: 'tr' }));
  expect(document.documentElement.lang).toBe('tr');
  expect(host.textContent).toBe('tok-9 tr Giriş yap');
});
