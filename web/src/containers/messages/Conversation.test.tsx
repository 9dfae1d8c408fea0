// @vitest-environment happy-dom
// The open conversation around time and sends: a typing mark wakes it only until the mark ends,
// and a send that fails after the user left its conversation frees its picture previews and
// keeps its text for the next visit, with a word about it.

import { act, Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { kTypingShownMs } from '../../components/messages/grouping';
import { sendDraft } from '../../services/message_send';
import { setLanguage } from '../../stores/language';
import { useMessagesStore } from '../../stores/messages';
import { domRootPerTest } from '../../test/dom_root';
import { deferred } from '../../test/deferred';
import { resetStores } from '../../test/stores';
import { Conversation, type ConversationTarget } from './Conversation';

vi.mock('../../services/message_send', () => ({ sendDraft: vi.fn() }));

const genel: ConversationTarget = { id: 'c1', name: 'genel', unreadKey: 's1', canDeleteOthers: false };
const duyurular: ConversationTarget = { id: 'c2', name: 'duyurular', unreadKey: 's1', canDeleteOthers: false };

const dom = domRootPerTest();
let commits: number;

beforeEach(() => {
  resetStores({ user: { id: 'u1', username: 'ada', display_name: 'Ada' } as never });
  setLanguage('tr');
  useMessagesStore.setState({ messages: { c1: [], c2: [] } });
  let next = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => `blob:picture-${++next}`);
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => undefined);
  commits = 0;
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const show = (target: ConversationTarget | null) =>
  dom.render(
    target && (
      <Profiler id="conversation" onRender={() => (commits += 1)}>
        <Conversation target={target} />
      </Profiler>
    ),
  );
const box = () => dom.host().querySelector<HTMLTextAreaElement>('textarea')!;
const errorLine = () => dom.host().querySelector('.conversation-error')?.textContent ?? null;

async function typeText(value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(box(), value);
    box().dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function addPicture() {
  const chooser = dom.host().querySelector<HTMLInputElement>('input[type=file]')!;
  const file = new File([new Uint8Array(10)], 'kedi.png', { type: 'image/png' });
  Object.defineProperty(chooser, 'files', { value: [file], configurable: true });
  await act(async () => chooser.dispatchEvent(new Event('change', { bubbles: true })));
}

const pressEnter = () =>
  act(async () => box().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })));

describe('typing marks', () => {
  it('redraw the conversation until the mark ends, then never again', async () => {
    vi.useFakeTimers();
    await show(genel);
    await act(async () => useMessagesStore.getState().noteTyping('c1', 'u2', 'Bob'));
    expect(dom.host().querySelector('.typing-line')?.textContent).toContain('Bob');
    await act(async () => vi.advanceTimersByTime(kTypingShownMs + 10));
    expect(dom.host().querySelector('.typing-line')).toBeNull();
    const settled = commits;
    for (let second = 0; second < 60; second += 1) await act(async () => vi.advanceTimersByTime(1000));
    expect(commits).toBe(settled);
  });
});

/** Opens #genel and sends a picture with a text; the send waits for the returned answer. */
async function sendPictureAndText() {
  const send = deferred<never>();
  vi.mocked(sendDraft).mockReturnValue(send.promise);
  await show(genel);
  await addPicture();
  await typeText('yarın 10da');
  await pressEnter();
  expect(sendDraft).toHaveBeenCalledTimes(1);
  return send;
}

describe('a send that fails after its conversation was left', () => {
  it.each([
    ['closed', null],
    ['switched to another channel', duyurular],
  ])('%s: frees the previews and brings the text back on the next visit', async (_name, elsewhere) => {
    const send = await sendPictureAndText();
    await show(elsewhere);
    await act(async () => send.reject(new Error('Bağlantı koptu')));
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:picture-1');
    if (elsewhere) {
      expect(box().value).toBe('');
      expect(errorLine()).toBeNull();
    }
    await show(genel);
    expect(box().value).toBe('yarın 10da');
    expect(errorLine()).toBe(
      'Bu konuşmadan çıktıktan sonra mesajın gönderilemedi (Bağlantı koptu). Metni kutuya geri koyduk.',
    );
  });

  it('while the conversation stays open, gives text and pictures back as before', async () => {
    const send = await sendPictureAndText();
    await act(async () => send.reject(new Error('Bağlantı koptu')));
    expect(box().value).toBe('yarın 10da');
    expect(errorLine()).toBe('Bağlantı koptu');
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    expect(dom.host().querySelectorAll('img').length).toBeGreaterThan(0);
  });
});
