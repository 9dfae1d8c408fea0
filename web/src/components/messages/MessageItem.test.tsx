// @vitest-environment happy-dom
// A message's toolbar: deleting asks "Emin misin?" first and acts only on a second press within
// the confirmation window, the toolbar is one tab stop whose arrow keys move the focus, and its
// icons are drawn once the pointer or the focus first comes to the message.
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Message } from '../../services/records';
import { setLanguage } from '../../stores/language';
import { domRootPerTest } from '../../test/dom_root';
import { kConfirmWindowMs } from '../ConfirmButton';
import { MessageItem, type MessageItemProps } from './MessageItem';

const message: Message = {
  id: 'm1',
  channel_id: 'c1',
  user_id: 'u2',
  author_name: 'Bob',
  content: 'merhaba',
  created_at: '2026-01-01T10:00:00Z',
  edited_at: null,
};

const dom = domRootPerTest();

beforeEach(() => setLanguage('tr'));
afterEach(() => vi.useRealTimers());

/** Bob's message as the server's owner sees it: react, reply, delete and report. */
async function render(props: Partial<MessageItemProps> = {}) {
  const onDelete = vi.fn();
  const all: MessageItemProps = {
    message,
    ownId: 'u1',
    groupStart: true,
    locale: 'tr-TR',
    knownUserNames: new Set(),
    username: 'ada',
    rich: true,
    canDelete: true,
    canEdit: false,
    editing: false,
    maxLength: 2000,
    onEdit: () => undefined,
    onSaveEdit: async () => undefined,
    onDelete,
    onReply: () => undefined,
    onReact: () => undefined,
    onReport: () => undefined,
    renderAvatar: () => null,
    pictureMaxWidthPx: 360,
    renderPicture: () => null,
    onOpenPicture: () => undefined,
    ...props,
  };
  await dom.render(
    <ul>
      <MessageItem {...all} />
    </ul>,
  );
  return { onDelete };
}

const tools = () => [...dom.host().querySelectorAll<HTMLButtonElement>('.message-tools button')];
const deleteTool = () => tools()[2]!;

describe('deleting a message', () => {
  it.each([
    ['a second press within the window deletes', 500, 1],
    ['a second press after the window only asks again', kConfirmWindowMs + 100, 0],
  ])('%s', async (_name, afterMs, deletes) => {
    vi.useFakeTimers({ now: Date.parse('2026-01-01T12:00:00Z') });
    const { onDelete } = await render();
    expect(deleteTool().getAttribute('aria-label')).toBe('Mesajı sil');
    await act(async () => deleteTool().click());
    expect(onDelete).not.toHaveBeenCalled();
    expect(deleteTool().textContent).toBe('Emin misin?');
    expect(deleteTool().getAttribute('aria-label')).toBeNull();
    await act(async () => vi.advanceTimersByTime(afterMs));
    await act(async () => deleteTool().click());
    expect(onDelete).toHaveBeenCalledTimes(deletes);
    if (deletes === 1) expect(onDelete).toHaveBeenCalledWith(message);
    else expect(deleteTool().textContent).toBe('Emin misin?');
  });
});

describe('the toolbar’s keyboard', () => {
  const labels = ['Tepki ekle', 'Yanıtla', 'Mesajı sil', 'Şikâyet et'];
  const stops = () => tools().filter((b) => b.tabIndex === 0);

  it('is one tab stop', async () => {
    await render();
    expect(tools().map((b) => b.getAttribute('aria-label'))).toEqual(labels);
    expect(stops()).toEqual([tools()[0]]);
  });

  it.each([
    ['ArrowRight moves on', ['ArrowRight'], 'Yanıtla'],
    ['ArrowRight wraps from the last', ['End', 'ArrowRight'], 'Tepki ekle'],
    ['ArrowLeft wraps from the first', ['ArrowLeft'], 'Şikâyet et'],
    ['ArrowLeft moves back', ['End', 'ArrowLeft', 'ArrowLeft'], 'Yanıtla'],
    ['Home goes to the first', ['ArrowRight', 'ArrowRight', 'Home'], 'Tepki ekle'],
    ['up and down are left to the list', ['ArrowRight', 'ArrowDown', 'ArrowUp'], 'Yanıtla'],
  ])('%s', async (_name, keys, focused) => {
    await render();
    tools()[0]!.focus();
    for (const key of keys) {
      const from = document.activeElement!;
      await act(async () => from.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true })));
    }
    expect(document.activeElement?.getAttribute('aria-label')).toBe(focused);
    // The focused tool is now the toolbar's one tab stop, so Tab comes back to it.
    expect(stops().map((b) => b.getAttribute('aria-label'))).toEqual([focused]);
  });
});

describe('the tools’ icons', () => {
  const icons = () => dom.host().querySelectorAll('.message-tools svg').length;

  it.each([
    ['the pointer', (item: Element) => item.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }))],
    ['the focus', () => tools()[0]!.focus()],
  ])('are drawn once %s comes to the message', async (_name, arrive) => {
    await render();
    expect(icons()).toBe(0);
    await act(async () => arrive(dom.host().querySelector('.message')!));
    expect(icons()).toBe(4);
  });
});
