// @vitest-environment happy-dom
// The owner's channel forms: one Enter makes one channel, and an error shown in the server
// settings belongs to the visit of the tab where it happened.

import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../../stores/language';
import { domRootPerTest } from '../../test/dom_root';
import { deferred } from '../../test/deferred';
import { ChannelSection } from './ChannelSection';
import { ServerSettingsDialog } from './ServerSettingsDialog';

const dom = domRootPerTest();

beforeEach(() => {
  setLanguage('tr');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
});

function type(input: HTMLInputElement, value: string): void {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  setter.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const press = (input: HTMLInputElement, key: string) =>
  input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true }));

describe('the sidebar add-channel field', () => {
  it('takes no second Enter while the first request runs, and takes one after a failure', async () => {
    const answers = [deferred<void>(), deferred<void>()];
    const onAdd = vi.fn(() => answers[onAdd.mock.calls.length - 1]!.promise);
    await dom.render(<ChannelSection title="Metin kanalları" addLabel="Ekle" onAdd={onAdd} />);
    await act(async () => dom.host().querySelector<HTMLButtonElement>('button[aria-label=Ekle]')!.click());
    const field = dom.host().querySelector<HTMLInputElement>('input.channel-add')!;
    await act(async () => type(field, 'genel'));
    await act(async () => {
      press(field, 'Enter');
      press(field, 'Enter');
    });
    expect(onAdd).toHaveBeenCalledTimes(1);
    await act(async () => answers[0]!.reject(new Error('Yetkin yok')));
    await act(async () => press(field, 'Enter'));
    expect(onAdd).toHaveBeenCalledTimes(2);
    await act(async () => answers[1]!.resolve(undefined));
    expect(dom.host().querySelector('input.channel-add')).toBeNull();
  });
});

describe('the server settings dialog', () => {
  it('clears an error when the tab changes, so it does not come back', async () => {
    const server = { id: 's1', name: 'Ev', owner_id: 'u1', invite_code: 'abc' };
    const failed = () => Promise.reject(new Error('Kanal adı alınmış'));
    const ok = () => Promise.resolve();
    await dom.render(
      <ServerSettingsDialog
        server={server}
        isOwner
        inviteLink="https://morvo.example/davet/abc"
        channels={[]}
        members={[]}
        memberAvatar={() => null}
        canRemove={() => false}
        onCopyInvite={ok}
        onRename={ok}
        onRegenerateInvite={ok}
        onDelete={ok}
        onLeave={ok}
        onRenameChannel={ok}
        onDeleteChannel={ok}
        onCreateChannel={failed}
        onSetRole={ok}
        onRemoveMember={ok}
        onClose={() => undefined}
      />,
    );
    const tab = (name: string) =>
      [...document.querySelectorAll<HTMLButtonElement>('[role=tab]')].find((b) => b.textContent === name)!;
    const alert = () => document.querySelector('[role=alert]')?.textContent ?? null;
    await act(async () => tab('Kanallar').click());
    const field = document.querySelector<HTMLInputElement>('input[aria-label="Yeni metin kanalı adı"]')!;
    await act(async () => type(field, 'genel'));
    await act(async () => field.form!.requestSubmit());
    expect(alert()).toBe('Kanal adı alınmış');
    await act(async () => tab('Genel').click());
    expect(alert()).toBeNull();
    await act(async () => tab('Kanallar').click());
    expect(alert()).toBeNull();
  });
});
