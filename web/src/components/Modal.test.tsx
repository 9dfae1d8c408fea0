// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it } from 'vitest';
import { useLanguage } from '../stores/language';
import { Modal } from './Modal';

describe('a full Modal', () => {
  beforeEach(() => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    useLanguage.setState({ language: 'tr' });
    document.body.replaceChildren();
  });

  it('opens a new page (a settings section) at its top, and keeps the position within a page', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    const show = (title: string, text: string) =>
      act(async () =>
        root.render(
          <Modal full title={title} onClose={() => {}}>
            <p>{text}</p>
          </Modal>,
        ),
      );
    await show('Ses', 'a');
    const body = host.querySelector<HTMLDivElement>('.modal-full-body')!;
    body.scrollTop = 400;
    await show('Ses', 'b');
    expect(body.scrollTop).toBe(400);
    await show('Görünüm', 'c');
    expect(host.querySelector('.modal-full-body')).toBe(body);
    expect(body.scrollTop).toBe(0);
    await act(async () => root.unmount());
  });
});
