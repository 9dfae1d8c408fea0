// The account section's profile blocks: the picture, the about text and the display name.

import { useRef, useState } from 'react';
import { SettingsBlock } from '../../components/settings/blocks';
import { ResultLine, useSettingsAction } from '../../components/settings/use_settings_action';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import { prepareAvatar } from '../../services/avatar_prepare';
import type { User } from '../../services/records';
import { useSessionStore } from '../../stores/session';
import '../../components/people/people.css';
import { PersonAvatar } from '../PersonAvatar';

export const kBioLength = 190;
const kDisplayName = { min: 2, max: 32 };

const storeUser = (user: User) => useSessionStore.getState().setUser(user);

export function ProfileSettings({ user }: { user: User }) {
  return (
    <>
      <PictureAndBio user={user} />
      <DisplayName user={user} />
    </>
  );
}

function PictureAndBio({ user }: { user: User }) {
  const picture = useSettingsAction();
  const bioAction = useSettingsAction();
  const chooser = useRef<HTMLInputElement>(null);
  const currentBio = user.bio ?? '';
  const [bio, setBio] = useState(currentBio);
  const hasPicture = (user.avatar_version ?? 0) > 0;
  return (
    <SettingsBlock
      title={translate('Profil')}
      hint={translate('Resmin ve hakkında yazın, seninle aynı sunucuda olanlara ve arkadaşlarına görünür.')}
    >
      <div className="profile-picture">
        <PersonAvatar userId={user.id} name={user.display_name} size="xl" />
        <input
          ref={chooser}
          type="file"
          name="avatarFile"
          accept="image/png,image/jpeg,image/webp"
          hidden
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = '';
            if (!file) return;
            void picture.run(
              async () => storeUser(await api.uploadAvatar(await prepareAvatar(file))),
              translate('Kaydedildi'),
            );
          }}
        />
        <button
          type="button"
          className="btn btn-quiet"
          disabled={picture.busy}
          onClick={() => chooser.current?.click()}
        >
          {hasPicture ? translate('Resmi değiştir') : translate('Resim seç')}
        </button>
        {hasPicture && (
          <button
            type="button"
            className="btn btn-quiet"
            disabled={picture.busy}
            onClick={() => void picture.run(async () => storeUser(await api.deleteAvatar()), translate('Kaldırıldı'))}
          >
            {translate('Kaldır')}
          </button>
        )}
      </div>
      <ResultLine result={picture.result} />
      <form
        className="bio-box"
        onSubmit={(event) => {
          event.preventDefault();
          void bioAction.run(async () => storeUser(await api.updateBio(bio)), translate('Kaydedildi'));
        }}
      >
        <textarea
          name="bio"
          rows={3}
          maxLength={kBioLength}
          placeholder={translate('Kendin hakkında bir iki cümle')}
          aria-label={translate('Hakkında')}
          value={bio}
          onChange={(event) => setBio(event.target.value)}
        />
        <div className="actions">
          <span className="hint" data-testid="bio-counter">{`${bio.length} / ${kBioLength}`}</span>
          <button type="submit" className="btn btn-quiet" disabled={bioAction.busy || bio.trim() === currentBio}>
            {translate('Kaydet')}
          </button>
        </div>
        <ResultLine result={bioAction.result} />
      </form>
    </SettingsBlock>
  );
}

function DisplayName({ user }: { user: User }) {
  const action = useSettingsAction();
  const [name, setName] = useState(user.display_name);
  return (
    <SettingsBlock
      title={translate('Görünen isim')}
      hint={translate(
        'Kanallarda ve mesajlarda bu isimle görünürsün. Ses kanalındaysan bir sonraki girişinde güncellenir.',
      )}
    >
      <form
        className="block"
        onSubmit={(event) => {
          event.preventDefault();
          void action.run(async () => storeUser(await api.updateProfile(name)), translate('Kaydedildi'));
        }}
      >
        <input
          name="displayName"
          aria-label={translate('Görünen isim')}
          required
          minLength={kDisplayName.min}
          maxLength={kDisplayName.max}
          value={name}
          onChange={(event) => setName(event.target.value)}
        />
        <div className="actions">
          <button type="submit" className="btn btn-quiet" disabled={action.busy || name.trim() === user.display_name}>
            {translate('Kaydet')}
          </button>
        </div>
        <ResultLine result={action.result} />
      </form>
    </SettingsBlock>
  );
}
