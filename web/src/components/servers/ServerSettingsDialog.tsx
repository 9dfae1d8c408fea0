// A server's settings: its name, invite link and deletion or leaving ("Genel"), the owner's
// channel list ("Kanallar") and the members with their roles ("Üyeler").

import { useState, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import type { ChannelType, Server, ServerChannel, ServerMember } from '../../services/records';
import { ConfirmButton } from '../ConfirmButton';
import { CopyFailure, useCopy } from '../use_copy';
import { Modal } from '../Modal';
import { SettingsBlock } from '../settings/blocks';
import { HashIcon, SpeakerIcon } from './icons';
import { useMenuAction } from './use_menu_action';

export type SettingsTab = 'general' | 'channels' | 'members';

export interface ServerSettingsDialogProps {
  server: Server;
  isOwner: boolean;
  inviteLink: string;
  channels: ReadonlyArray<ServerChannel>;
  /** null until the first answer (and after a failure). */
  members: ReadonlyArray<ServerMember> | null;
  memberAvatar(member: ServerMember): ReactNode;
  /** Whether the user may remove this member from the list. */
  canRemove(member: ServerMember): boolean;
  onCopyInvite(): Promise<void>;
  onRename(name: string): Promise<void>;
  onRegenerateInvite(): Promise<void>;
  onDelete(): Promise<void>;
  onLeave(): Promise<void>;
  onRenameChannel(channelId: string, name: string): Promise<void>;
  onDeleteChannel(channelId: string): Promise<void>;
  onCreateChannel(name: string, type: ChannelType): Promise<void>;
  onSetRole(userId: string, role: 'admin' | 'member'): Promise<void>;
  onRemoveMember(userId: string): Promise<void>;
  onClose(): void;
}

type Run = (action: () => Promise<void>) => void;

export function ServerSettingsDialog(props: ServerSettingsDialogProps) {
  const [tab, setTab] = useState<SettingsTab>('general');
  const action = useMenuAction();
  const [errorTab, setErrorTab] = useState<SettingsTab>(tab);
  const run: Run = (fn) => {
    setErrorTab(tab);
    action.run(fn);
  };
  // An error belongs to the tab whose action failed: a tab change clears it, so it does not come
  // back on return (one that arrives after the change stays with its own tab).
  const showTab = (next: SettingsTab) => {
    if (next !== tab) action.clearError();
    setTab(next);
  };
  const tabs: Array<[SettingsTab, string]> = [
    ['general', translate('Genel')],
    ...(props.isOwner ? [['channels', translate('Kanallar')] as [SettingsTab, string]] : []),
    ['members', translate('Üyeler')],
  ];
  return (
    <Modal title={props.server.name} wide onClose={props.onClose}>
      <div className="segmented tabs" role="tablist">
        {tabs.map(([id, label]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            aria-pressed={tab === id}
            onClick={() => showTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      {action.error !== null && errorTab === tab && (
        <p className="error" role="alert">
          {action.error}
        </p>
      )}
      <div className="tab-body" role="tabpanel">
        {tab === 'general' && <GeneralTab {...props} run={run} busy={action.busy} />}
        {tab === 'channels' && props.isOwner && <ChannelsTab {...props} run={run} busy={action.busy} />}
        {tab === 'members' && <MembersTab {...props} run={run} busy={action.busy} />}
      </div>
    </Modal>
  );
}

type TabProps = ServerSettingsDialogProps & { run: Run; busy: boolean };

function GeneralTab(props: TabProps) {
  const { server, isOwner, run } = props;
  const [name, setName] = useState(server.name);
  const [confirmName, setConfirmName] = useState('');
  const [copyState, copy] = useCopy();
  const code = server.invite_code;
  return (
    <>
      {isOwner && (
        <SettingsBlock title={translate('Sunucu adı')}>
          <form
            className="inline-form"
            onSubmit={(event) => {
              event.preventDefault();
              run(() => props.onRename(name));
            }}
          >
            <input
              className="input"
              aria-label={translate('Sunucu adı')}
              value={name}
              maxLength={40}
              required
              onChange={(e) => setName(e.target.value)}
            />
            <button
              type="submit"
              className="btn btn-primary"
              disabled={props.busy || name.trim() === '' || name.trim() === server.name}
            >
              {translate('Kaydet')}
            </button>
          </form>
        </SettingsBlock>
      )}
      <SettingsBlock
        title={translate('Davet linki')}
        hint={
          isOwner
            ? translate(
                "Bu linki açan herkes Morvo'ı indirip sunucuya katılabilir; kodu ({code}) Morvo'da + › Kodla katıl'a da yazabilir. Yenilersen eski link çalışmaz; içerideki üyeler etkilenmez.",
                { code },
              )
            : translate("Arkadaşların bu linkle Morvo'ı indirip sunucuya katılabilir. Kod: {code}", { code })
        }
      >
        <div className="invite-box mono selectable" data-testid="invite-link">
          {props.inviteLink}
        </div>
        <div className="actions">
          <button type="button" className="btn btn-quiet" onClick={() => copy(props.onCopyInvite)}>
            {copyState === 'copied' ? '✓ ' : ''}
            {translate('Kopyala')}
          </button>
          {isOwner && (
            <button
              type="button"
              className="btn btn-quiet"
              disabled={props.busy}
              onClick={() => run(props.onRegenerateInvite)}
            >
              {translate('Davet kodunu yenile')}
            </button>
          )}
        </div>
        <CopyFailure state={copyState} />
      </SettingsBlock>
      {isOwner ? (
        <SettingsBlock
          title={translate('Sunucuyu sil')}
          hint={translate(
            'Kanallar, mesajlar ve ses panosu kalıcı olarak silinir. Geri alınamaz. Onaylamak için sunucu adını yaz.',
          )}
        >
          <div className="inline-form">
            <input
              className="input"
              aria-label={translate('Silmeyi onaylamak için sunucu adı')}
              placeholder={server.name}
              value={confirmName}
              onChange={(e) => setConfirmName(e.target.value)}
            />
            <button
              type="button"
              className="btn btn-danger"
              disabled={props.busy || confirmName !== server.name}
              onClick={() => run(props.onDelete)}
            >
              {translate('Sunucuyu sil')}
            </button>
          </div>
        </SettingsBlock>
      ) : (
        <SettingsBlock
          title={translate('Sunucudan ayrıl')}
          hint={translate('Tekrar katılmak için davet kodu gerekir.')}
        >
          <ConfirmButton disabled={props.busy} onConfirm={() => run(props.onLeave)}>
            {translate('Sunucudan ayrıl')}
          </ConfirmButton>
        </SettingsBlock>
      )}
    </>
  );
}

function ChannelsTab(props: TabProps) {
  const sections: Array<[ChannelType, string, string, string]> = [
    ['text', translate('Metin kanalları'), translate('Yeni metin kanalı'), translate('Yeni metin kanalı adı')],
    ['voice', translate('Ses kanalları'), translate('Yeni ses kanalı'), translate('Yeni ses kanalı adı')],
  ];
  return (
    <>
      {sections.map(([type, title, placeholder, label]) => (
        <SettingsBlock key={type} title={title}>
          <ul className="settings-channels">
            {props.channels
              .filter((c) => c.type === type)
              .map((channel) => (
                <ChannelRow key={`${channel.id}:${channel.name}`} channel={channel} {...props} />
              ))}
          </ul>
          <AddChannelRow
            placeholder={placeholder}
            label={label}
            busy={props.busy}
            onAdd={(name) => props.onCreateChannel(name, type)}
            run={props.run}
          />
        </SettingsBlock>
      ))}
    </>
  );
}

function ChannelRow(props: TabProps & { channel: ServerChannel }) {
  const { channel } = props;
  const [name, setName] = useState(channel.name);
  const save = () => {
    const trimmed = name.trim();
    if (trimmed === '' || trimmed === channel.name) {
      setName(channel.name);
      return;
    }
    props.run(() => props.onRenameChannel(channel.id, trimmed));
  };
  return (
    <li className="settings-channel">
      {channel.type === 'text' ? <HashIcon /> : <SpeakerIcon />}
      <input
        className="input"
        aria-label={translate('{channel} kanalının adı', { channel: channel.name })}
        value={name}
        maxLength={40}
        onChange={(e) => setName(e.target.value)}
        onBlur={save}
        onKeyDown={(e) => {
          if (e.key === 'Enter') e.currentTarget.blur();
        }}
      />
      <ConfirmButton
        className="btn btn-quiet"
        disabled={props.busy}
        onConfirm={() => props.run(() => props.onDeleteChannel(channel.id))}
      >
        {translate('Sil')}
      </ConfirmButton>
    </li>
  );
}

function AddChannelRow(props: {
  placeholder: string;
  label: string;
  busy: boolean;
  onAdd(name: string): Promise<void>;
  run: Run;
}) {
  const [name, setName] = useState('');
  return (
    <form
      className="inline-form"
      onSubmit={(event) => {
        event.preventDefault();
        if (name.trim() === '') return;
        props.run(async () => {
          await props.onAdd(name);
          setName('');
        });
      }}
    >
      <input
        className="input"
        aria-label={props.label}
        placeholder={props.placeholder}
        value={name}
        maxLength={40}
        onChange={(e) => setName(e.target.value)}
      />
      <button type="submit" className="btn btn-quiet" disabled={props.busy || name.trim() === ''}>
        {translate('Ekle')}
      </button>
    </form>
  );
}

function MembersTab(props: TabProps) {
  if (props.members === null) return <p className="block-hint">{translate('Yükleniyor…')}</p>;
  return (
    <ul className="settings-members" data-testid="server-members">
      {props.members.map((member) => (
        <li key={member.id} className="settings-member">
          {props.memberAvatar(member)}
          <span className="member-name">{member.display_name}</span>
          {member.role === 'owner' && <span className="tag">{translate('Sahip')}</span>}
          {member.role === 'admin' && <span className="tag">{translate('Moderatör')}</span>}
          <span className="member-actions">
            {props.isOwner && member.role !== 'owner' && (
              <button
                type="button"
                className="btn btn-quiet"
                disabled={props.busy}
                onClick={() =>
                  props.run(() => props.onSetRole(member.id, member.role === 'admin' ? 'member' : 'admin'))
                }
              >
                {translate(member.role === 'admin' ? 'Moderatörlüğü al' : 'Moderatör yap')}
              </button>
            )}
            {props.canRemove(member) && (
              <ConfirmButton
                className="btn btn-quiet"
                disabled={props.busy}
                onConfirm={() => props.run(() => props.onRemoveMember(member.id))}
              >
                {translate('Çıkar')}
              </ConfirmButton>
            )}
          </span>
        </li>
      ))}
    </ul>
  );
}
