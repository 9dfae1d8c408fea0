// The update card of the dock and the about section's updates block, wired to the stores.

import { useEffect, useState } from 'react';
import { SettingsBlock } from '../../components/settings/blocks';
import { bannerCard, UpdateBanner, updateStatusLine } from '../../components/periphery/UpdateCards';
import { translate } from '../../i18n/translate';
import { checkForUpdate, installUpdate, postponeUpdate, updatesAvailable } from '../../services/updater';
import { useUpdate } from '../../stores/update';
import { useVoice } from '../../stores/voice';

export function DockUpdateBanner() {
  const update = useUpdate();
  const inVoice = useVoice((s) => s.status !== 'idle');
  const [now, setNow] = useState(() => Date.now());
  const card = bannerCard(update, inVoice, now);
  useEffect(() => {
    // While postponed, look again just after the postponement ends.
    const wait = update.postponedUntil - Date.now();
    if (wait <= 0) return undefined;
    const timer = setTimeout(() => setNow(Date.now()), wait + 50);
    return () => clearTimeout(timer);
  }, [update.postponedUntil]);
  useEffect(() => setNow(Date.now()), [update]);
  return (
    <UpdateBanner update={update} card={card} onInstall={() => void installUpdate()} onPostpone={postponeUpdate} />
  );
}

export function UpdateStatusBlock() {
  const update = useUpdate();
  const inVoice = useVoice((s) => s.status !== 'idle');
  if (!updatesAvailable()) {
    return (
      <SettingsBlock
        title={translate('Güncellemeler')}
        hint={translate('Tarayıcıda her zaman sunucudaki son sürüm çalışır; güncelleme masaüstü uygulaması içindir.')}
      />
    );
  }
  const installing = update.progress !== null;
  return (
    <SettingsBlock
      title={translate('Güncellemeler')}
      hint={translate('Uygulama açılınca ve birkaç saatte bir kendisi bakar. Beklemeden bakmak için düğmeyi kullan.')}
    >
      <div className="actions">
        <button
          type="button"
          className="btn btn-quiet"
          disabled={update.checking || installing}
          onClick={() => void checkForUpdate(true)}
        >
          {update.checking ? translate('Bakılıyor…') : translate('Güncellemeleri denetle')}
        </button>
        {update.version !== null && !installing && (
          <button type="button" className="btn btn-primary" disabled={inVoice} onClick={() => void installUpdate()}>
            {translate('{version} sürümüne güncelle', { version: update.version })}
          </button>
        )}
      </div>
      <p className="block-hint" role="status">
        {updateStatusLine(update, inVoice)}
      </p>
    </SettingsBlock>
  );
}
