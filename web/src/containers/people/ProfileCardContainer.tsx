// The profile card of a person over either view: their picture, names, tags, bio and when they
// joined, the user's private note about them, and the one action that fits the relation.

import { useEffect, useRef, useState } from 'react';
import { Modal } from '../../components/Modal';
import { failureText } from '../../components/use_form_action';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import { loadFriends } from '../../services/loaders';
import type { Id, Profile, ServerMember } from '../../services/records';
import { dateLocale } from '../../stores/language';
import { selectedServerId, useNavigationStore } from '../../stores/navigation';
import { usePeopleStore } from '../../stores/people';
import { useSessionStore } from '../../stores/session';
import '../../components/people/people.css';
import { PersonAvatar } from '../PersonAvatar';
import { relationOf } from './relations';

export const kNoteLength = 500;
const kSavedShownMs = 1500;

function longDate(iso: string): string {
  return new Date(iso).toLocaleDateString(dateLocale(), { day: 'numeric', month: 'long', year: 'numeric' });
}

export function ProfileCardContainer() {
  const userId = useNavigationStore((s) => s.profileUserId);
  if (userId === null) return null;
  return <ProfileCard key={userId} userId={userId} />;
}

function ProfileCard({ userId }: { userId: Id }) {
  const close = () => useNavigationStore.getState().showProfile(null);
  const [profile, setProfile] = useState<Profile | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [member, setMember] = useState<ServerMember | null>(null);
  const serverId = useNavigationStore((s) => selectedServerId(s.route));

  useEffect(() => {
    let live = true;
    api.getProfile(userId).then(
      (answer) => {
        if (!live) return;
        setProfile(answer);
        usePeopleStore.getState().noteAvatars([answer]);
      },
      (error: unknown) => live && setFailure(failureText(error)),
    );
    if (serverId !== null) {
      api.listMembers(serverId).then(
        (members) => live && setMember(members.find((m) => m.id === userId) ?? null),
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [userId, serverId]);

  let body;
  if (failure !== null) body = <p className="error">{failure}</p>;
  else if (profile === null) body = <p>{translate('Yükleniyor…')}</p>;
  else body = <ProfileBody profile={profile} member={member} onClose={close} />;
  return (
    <Modal title={translate('Profil')} onClose={close}>
      {body}
    </Modal>
  );
}

function ProfileBody({ profile, member, onClose }: { profile: Profile; member: ServerMember | null; onClose(): void }) {
  const ownId = useSessionStore((s) => s.user?.id);
  const relations = usePeopleStore((s) => s.relations);
  const self = profile.id === ownId;
  const relation = relationOf(relations, profile.id);
  const tags: string[] = [];
  if (member?.role === 'owner') tags.push(translate('Sahip'));
  else if (member?.role === 'admin') tags.push(translate('Moderatör'));
  if (relation === 'friend') tags.push(translate('Arkadaşın'));
  if (self) tags.push(translate('Sen'));

  return (
    <div className="profile-card" data-testid="profile-card">
      <PersonAvatar userId={profile.id} name={profile.display_name} size="xl" />
      <div>
        <div className="profile-name">{profile.display_name}</div>
        <div className="selectable friend-username">@{profile.username}</div>
      </div>
      {tags.length > 0 && (
        <div className="profile-tags">
          {tags.map((tag) => (
            <span key={tag} className="tag">
              {tag}
            </span>
          ))}
        </div>
      )}
      {profile.bio !== '' && (
        <section>
          <h3>{translate('Hakkında')}</h3>
          <p className="profile-bio" data-testid="profile-bio">
            {profile.bio}
          </p>
        </section>
      )}
      <p className="hint" data-testid="profile-joined">
        {member
          ? `${translate('Sunucuya katıldı')} ${longDate(member.joined_at)}`
          : `${translate("Morvo'a katıldı")} ${longDate(profile.created_at)}`}
      </p>
      {!self && <NoteField userId={profile.id} saved={profile.note} />}
      <MainAction profile={profile} self={self} relation={relation} onClose={onClose} />
    </div>
  );
}

function NoteField({ userId, saved }: { userId: Id; saved: string }) {
  const [text, setText] = useState(saved);
  const lastSaved = useRef(saved);
  const [state, setState] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => {
    if (!state?.ok) return undefined;
    const timer = setTimeout(() => setState(null), kSavedShownMs);
    return () => clearTimeout(timer);
  }, [state]);

  const save = () => {
    const trimmed = text.trim();
    if (trimmed === lastSaved.current) return;
    api.setNote(userId, trimmed).then(
      () => {
        lastSaved.current = trimmed;
        setState({ ok: true, text: translate('Kaydedildi') });
      },
      (error: unknown) => setState({ ok: false, text: failureText(error) }),
    );
  };

  return (
    <label className="profile-note">
      <span>
        {translate('Not · yalnızca sen görürsün')}
        {state?.ok && <span className="notice"> {state.text}</span>}
      </span>
      <textarea
        name="note"
        rows={2}
        maxLength={kNoteLength}
        placeholder={translate('Bu kişi hakkında kendine bir not')}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={save}
      />
      {state !== null && !state.ok && (
        <span className="error" role="alert">
          {state.text}
        </span>
      )}
    </label>
  );
}

function MainAction(props: {
  profile: Profile;
  self: boolean;
  relation: ReturnType<typeof relationOf>;
  onClose(): void;
}) {
  const { profile, relation } = props;
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const act = (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    action()
      .then(() => loadFriends())
      .catch((failure: unknown) => setError(failureText(failure)))
      .finally(() => setBusy(false));
  };

  let button;
  if (props.self) {
    button = (
      <button
        type="button"
        className="btn btn-primary"
        onClick={() => {
          props.onClose();
          useNavigationStore.getState().showSettings('account');
        }}
      >
        {translate('Profili düzenle')}
      </button>
    );
  } else if (relation === 'friend') {
    button = (
      <button
        type="button"
        className="btn btn-primary"
        onClick={() => {
          props.onClose();
          const navigation = useNavigationStore.getState();
          navigation.showHome();
          navigation.showDm(profile.id);
        }}
      >
        {translate('Mesaj gönder')}
      </button>
    );
  } else if (relation === 'incoming') {
    button = (
      <button
        type="button"
        className="btn btn-primary"
        disabled={busy}
        onClick={() => act(() => api.acceptFriend(profile.id))}
      >
        {translate('İsteği kabul et')}
      </button>
    );
  } else {
    const label =
      relation === 'outgoing'
        ? translate('İstek gönderildi')
        : relation === 'blocked'
          ? translate('Engellendi')
          : translate('Arkadaş ekle');
    button = (
      <button
        type="button"
        className="btn btn-primary"
        disabled={busy || relation !== 'none'}
        onClick={() => act(async () => void (await api.sendFriendRequest(profile.username)))}
      >
        {label}
      </button>
    );
  }
  return (
    <div className="actions">
      {button}
      {error !== null && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
