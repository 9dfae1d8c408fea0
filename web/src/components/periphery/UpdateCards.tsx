// The update card in the dock and the updates block of the about section. Both take their state
// as props; the containers wire them to the update store.

import { formatPercent, translate } from '../../i18n/translate';
import type { UpdateState } from '../../stores/update';
import './periphery.css';

export type BannerCard = 'none' | 'installing' | 'waiting' | 'ready';

/** Which card the dock shows. */
export function bannerCard(update: UpdateState, inVoice: boolean, now: number): BannerCard {
  if (update.version === null) return 'none';
  if (update.progress !== null) return 'installing';
  if (inVoice) return update.ready ? 'waiting' : 'none';
  if (update.error !== null || (update.ready && now >= update.postponedUntil)) return 'ready';
  return 'none';
}

export interface UpdateBannerProps {
  update: UpdateState;
  card: BannerCard;
  onInstall(): void;
  onPostpone(): void;
}

export function UpdateBanner({ update, card, onInstall, onPostpone }: UpdateBannerProps) {
  if (card === 'none' || update.version === null) return null;
  const version = update.version;
  if (card === 'installing') {
    const percent = Math.round((update.progress ?? 0) * 100);
    return (
      <div className="update-card" role="status">
        <div className="title">
          <span>{translate('{version} kuruluyor', { version })}</span>
          <span className="tabular">{formatPercent(percent)}</span>
        </div>
        <div className="bar">
          <i style={{ width: `${percent}%` }} />
        </div>
        <span>{translate('Bitince uygulama yeniden açılır.')}</span>
      </div>
    );
  }
  if (card === 'waiting') {
    return (
      <div className="update-card" role="status">
        <span>
          <i className="dot" />
          {translate('{version} hazır. Kanaldan çıkınca yeniden başlatabilirsin.', { version })}
        </span>
      </div>
    );
  }
  return (
    <div className="update-card" role="status">
      <div className="title">{translate('Yeni sürüm hazır: {version}', { version })}</div>
      {update.notes !== null && <div className="notes">{update.notes}</div>}
      {update.error !== null && (
        <div className="error">{translate('Güncelleme kurulamadı: {error}', { error: update.error })}</div>
      )}
      <div className="actions">
        <button type="button" className="btn btn-primary" onClick={onInstall}>
          {translate('Yeniden başlat')}
        </button>
        <button type="button" className="btn btn-quiet" onClick={onPostpone}>
          {translate('Sonra')}
        </button>
      </div>
    </div>
  );
}

/** The status line of the about section's updates block. */
export function updateStatusLine(update: UpdateState, inVoice: boolean): string {
  if (update.progress !== null && update.version !== null) {
    return `${translate('{version} kuruluyor', { version: update.version })} ${formatPercent(Math.round(update.progress * 100))}`;
  }
  if (update.version !== null) {
    const ready = translate('Yeni sürüm hazır: {version}', { version: update.version });
    return inVoice ? `${ready}. ${translate('Kurmak uygulamayı yeniden başlatır; önce ses kanalından çık.')}` : ready;
  }
  if (update.lastCheck === 'current') return translate('En son sürümü kullanıyorsun.');
  if (update.lastCheck === 'failed') return translate('Bakılamadı. İnternet bağlantını kontrol edip yeniden dene.');
  return '';
}
