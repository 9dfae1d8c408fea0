// The views of screen sharing: the voice bar's share button, the share dialog with the month's
// allowance, the picker over the native source list, and the stage's strip with the own share's
// banner. Service texts (names, window titles) are rendered as text.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { formatPercent, translate } from '../../i18n/translate';
import type { ScreenQuota } from '../../services/records';
import type { CaptureSource, PickerState } from '../../screen/share';
import { formatClock, monthUsedUp, quotaLeft } from '../../screen/share';
import { LiveBadge } from '../LiveBadge';
import { Modal } from '../Modal';
import { SettingsSwitch } from '../settings/blocks';
import './screen.css';

export interface ShareButtonProps {
  sharing: boolean;
  /** Someone else shares in the call's channel. */
  otherSharer: string | null;
  starting: boolean;
  onStart(): void;
  onStop(): void;
}

export function ShareButton(props: ShareButtonProps) {
  if (props.sharing) {
    return (
      <button type="button" className="btn share-button" aria-pressed="true" onClick={props.onStop}>
        {translate('Yayını bitir')}
      </button>
    );
  }
  if (props.otherSharer !== null) {
    return (
      <button type="button" className="btn share-button" disabled>
        {translate('{name} yayında', { name: props.otherSharer })}
      </button>
    );
  }
  return (
    <button type="button" className="btn share-button" disabled={props.starting} onClick={props.onStart}>
      {translate('Ekranını paylaş')}
    </button>
  );
}

export interface ScreenShareDialogProps {
  quota: ScreenQuota | null;
  soundAvailable: boolean;
  shareSound: boolean;
  onShareSound(on: boolean): void;
  onChoose(): void;
  onClose(): void;
}

export function ScreenShareDialog(props: ScreenShareDialogProps) {
  const choose = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    // After the dialog's own first focus.
    const timer = setTimeout(() => choose.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, []);
  const { quota } = props;
  const left = quota === null ? null : quotaLeft(quota);
  const percent = left === null ? null : Math.floor(left * 100);
  const usedUp = quota !== null && monthUsedUp(quota);
  const info = usedUp
    ? translate('Bu sunucunun bu ayki yayın hakkı bitti. Sesli konuşma etkilenmez.')
    : props.soundAvailable
      ? translate(
          'Yalnızca İzle’ye basanlar görür. Sonraki adımda tüm ekranı ya da tek bir pencereyi seçersin. Oyun paylaşacaksan "Tüm ekran"ı seç: tam ekran oyunlar tek pencere olarak siyah görünür.',
        )
      : translate(
          'Yalnızca İzle’ye basanlar görür. Sonraki adımda tüm ekranı ya da tek bir pencereyi seçersin. Bu cihazdan yalnızca görüntü gider, ses gitmez.',
        );
  return (
    <Modal title={translate('Ekranını paylaş')} onClose={props.onClose}>
      <dl className="share-facts">
        <dt>{translate('Yayın süresi')}</dt>
        <dd>{quota === null ? '…' : translate('en çok {minutes} dk', { minutes: quota.limitMinutes })}</dd>
        <dt>{translate('Görüntü')}</dt>
        <dd>{translate('720p · 30 kare')}</dd>
        <dt>{translate('Bu ay kalan hak')}</dt>
        <dd>{percent === null ? '…' : formatPercent(percent)}</dd>
      </dl>
      {percent !== null && (
        <div
          className="share-quota-bar"
          role="img"
          aria-label={translate('Aylık hakkın yüzde {percent} kadarı duruyor', { percent })}
        >
          <span style={{ width: `${percent}%` }} />
        </div>
      )}
      {props.soundAvailable && (
        <SettingsSwitch
          label={translate('Bilgisayarın sesini de paylaş')}
          hint={translate(
            'Oyun, video, müzik: bilgisayarda çalan her şey gider. Kanaldaki sesler ve mikrofonun buna karışmaz.',
          )}
          checked={props.shareSound}
          onChange={props.onShareSound}
        />
      )}
      <p className="share-info">{info}</p>
      <div className="modal-actions">
        <button type="button" className="btn" onClick={props.onClose}>
          {translate('Vazgeç')}
        </button>
        <button
          ref={choose}
          type="button"
          className="btn btn-primary"
          disabled={quota === null || usedUp}
          onClick={props.onChoose}
        >
          {translate('Ekran seç')}
        </button>
      </div>
    </Modal>
  );
}

export interface ScreenPickerProps {
  picker: Exclude<PickerState, null>;
  onPick(source: CaptureSource): void;
  /** The web view's own picker instead, when it has one. */
  onSystemPicker?(): void;
  onClose(): void;
}

export function ScreenPicker({ picker, onPick, onSystemPicker, onClose }: ScreenPickerProps) {
  const [tab, setTab] = useState<'window' | 'screen'>('window');
  const [chosen, setChosen] = useState<CaptureSource | null>(null);
  const sources = picker.state === 'list' ? picker.sources.filter((s) => s.kind === tab) : [];
  const showTab = (kind: 'window' | 'screen') => {
    setTab(kind);
    setChosen(null);
  };
  return (
    <Modal title={translate('Neyi paylaşacaksın?')} wide onClose={onClose}>
      {picker.state === 'loading' ? (
        <p className="picker-loading">{translate('Pencereler hazırlanıyor…')}</p>
      ) : (
        <>
          <div className="picker-tabs" role="tablist">
            <button type="button" role="tab" aria-selected={tab === 'window'} onClick={() => showTab('window')}>
              {translate('Pencereler')}
            </button>
            <button type="button" role="tab" aria-selected={tab === 'screen'} onClick={() => showTab('screen')}>
              {translate('Ekranlar')}
            </button>
          </div>
          {sources.length === 0 ? (
            <p className="picker-empty">{translate('Paylaşılabilecek bir şey bulunamadı.')}</p>
          ) : (
            <ul
              className="picker-grid"
              role="listbox"
              aria-label={tab === 'window' ? translate('Pencereler') : translate('Ekranlar')}
            >
              {sources.map((source) => (
                <li key={`${source.kind}:${source.id}`}>
                  <button
                    type="button"
                    role="option"
                    aria-selected={chosen?.id === source.id && chosen.kind === source.kind}
                    className="picker-source"
                    title={source.title}
                    onClick={() => setChosen(source)}
                    onDoubleClick={() => onPick(source)}
                  >
                    {source.thumbnail ? (
                      <img src={source.thumbnail} alt="" />
                    ) : (
                      <span className="picker-no-preview">{translate('Önizleme yok')}</span>
                    )}
                    {source.game && <span className="picker-game">{translate('Oyun')}</span>}
                    <span className="picker-title">{source.title}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      <div className="modal-actions">
        {onSystemPicker !== undefined && (
          <button type="button" className="btn btn-quiet picker-system" onClick={onSystemPicker}>
            {translate('Sistemin seçicisini kullan')}
          </button>
        )}
        <button type="button" className="btn" onClick={onClose}>
          {translate('Vazgeç')}
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={chosen === null}
          onClick={() => chosen !== null && onPick(chosen)}
        >
          {translate('Paylaş')}
        </button>
      </div>
    </Modal>
  );
}

export interface ShareBannerProps {
  hasSound: boolean;
  /** Names of the call's participants who watch. */
  viewers: string[];
  endsAt: string | null;
  showPreview: boolean;
  /** The shared picture from the web view's picker, else the native capture's newest picture. */
  track: MediaStreamTrack | null;
  preview: string | null;
  onTogglePreview(): void;
  onStop(): void;
}

function useNow(everyMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}

/** A muted video element playing one track. */
function TrackVideo({ track, className }: { track: MediaStreamTrack; className: string }) {
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (video.current !== null) video.current.srcObject = new MediaStream([track]);
  }, [track]);
  return <video ref={video} className={className} muted autoPlay playsInline />;
}

export function ShareBanner(props: ShareBannerProps) {
  const now = useNow(1000);
  return (
    <section className="share-banner">
      {props.showPreview && props.track !== null ? (
        <TrackVideo className="share-preview" track={props.track} />
      ) : props.showPreview && props.preview !== null ? (
        <img className="share-preview" src={props.preview} alt={translate('Paylaştığın ekranın önizlemesi')} />
      ) : (
        <span className="share-icon" aria-hidden="true" />
      )}
      <div className="share-banner-text">
        <strong>
          {props.hasSound
            ? translate('Ekranını ve bilgisayarının sesini paylaşıyorsun')
            : translate('Ekranını paylaşıyorsun')}
        </strong>
        <span>
          {props.viewers.length === 0
            ? translate('Henüz izleyen yok')
            : translate('{count} kişi izliyor: {names}', {
                count: props.viewers.length,
                names: props.viewers.join(', '),
              })}
        </span>
        {props.endsAt !== null && (
          <span aria-label={translate('kalan süre')}>{formatClock(Date.parse(props.endsAt) - now)}</span>
        )}
      </div>
      <button type="button" className="btn" onClick={props.onTogglePreview}>
        {props.showPreview ? translate('Önizlemeyi gizle') : translate('Önizlemeyi göster')}
      </button>
      <button type="button" className="btn btn-danger" onClick={props.onStop}>
        {translate('Yayını bitir')}
      </button>
    </section>
  );
}

export interface WatchCardProps {
  sharer: string;
  onWatch(): void;
}

export function WatchCard({ sharer, onWatch }: WatchCardProps) {
  return (
    <section className="watch-card">
      <LiveBadge />
      <span>{translate('{name} ekranını paylaşıyor', { name: sharer })}</span>
      <button type="button" className="btn btn-primary" onClick={onWatch}>
        {translate('İzle')}
      </button>
    </section>
  );
}

export interface WatchPerson {
  id: string;
  name: string;
  state: 'sharing' | 'speaking' | 'watching' | 'listening';
}

export interface ScreenViewProps {
  track: MediaStreamTrack | null;
  sharer: string;
  /** The sharer's avatar (the container knows their picture). */
  sharerAvatar: ReactNode;
  endsAt: string;
  hasSound: boolean;
  volume: number;
  people: WatchPerson[];
  onVolume(volume: number): void;
  onStop(): void;
}

function personState(state: WatchPerson['state']): string {
  switch (state) {
    case 'sharing':
      return translate('Yayında');
    case 'speaking':
      return translate('Konuşuyor');
    case 'watching':
      return translate('İzliyor');
    case 'listening':
      return translate('Dinliyor');
  }
}

function toggleFullScreen(element: HTMLElement | null): void {
  if (element === null) return;
  if (document.fullscreenElement) void document.exitFullscreen().catch(() => undefined);
  else void element.requestFullscreen().catch(() => undefined);
}

export function ScreenView(props: ScreenViewProps) {
  const view = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const now = useNow(30_000);
  useEffect(() => {
    const element = video.current;
    if (element === null) return;
    element.srcObject = props.track === null ? null : new MediaStream([props.track]);
  }, [props.track]);
  const minutes = Math.max(0, Math.ceil((Date.parse(props.endsAt) - now) / 60_000));
  return (
    <div className="screen-view-row">
      <section className="screen-view" ref={view}>
        <div className="screen-frame">
          <video ref={video} muted autoPlay playsInline onDoubleClick={() => toggleFullScreen(video.current)} />
          {props.track === null && <p className="screen-loading">{translate('Yayın yükleniyor…')}</p>}
        </div>
        <div className="screen-view-bar">
          <span className="screen-view-sharer">
            {props.sharerAvatar}
            <strong>{props.sharer}</strong> · {translate('{minutes} dk kaldı', { minutes })}
          </span>
          {props.hasSound && (
            <label className="screen-volume">
              {translate('Yayının sesi')}
              <input
                type="range"
                min={0}
                max={1}
                step={0.05}
                value={props.volume}
                onChange={(event) => props.onVolume(Number(event.target.value))}
              />
            </label>
          )}
          <button type="button" className="btn" onClick={() => toggleFullScreen(view.current)}>
            {translate('Tam ekran')}
          </button>
          <button type="button" className="btn btn-danger" onClick={props.onStop}>
            {translate('İzlemeyi bırak')}
          </button>
        </div>
      </section>
      <ul className="watch-people">
        {props.people.map((p) => (
          <li key={p.id} data-state={p.state}>
            <span>{p.name}</span>
            <span className="watch-person-state">{personState(p.state)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

export interface ScreenStripProps {
  error: string | null;
  notice: string | null;
  /** Starting, with no share in the channel yet. */
  opening: boolean;
  banner: ShareBannerProps | null;
  /** Another user's share, not watched. */
  watchCard: WatchCardProps | null;
  /** The watched share. */
  view: ScreenViewProps | null;
  onClear(): void;
}

export function ScreenStrip(props: ScreenStripProps) {
  const message = props.error ?? props.notice;
  if (message === null && !props.opening && props.banner === null && props.watchCard === null && props.view === null)
    return null;
  return (
    <div className="screen-strip">
      {message !== null && (
        <div className="screen-message" role={props.error !== null ? 'alert' : 'status'}>
          <span>{message}</span>
          <button type="button" className="icon-btn small" aria-label={translate('Kapat')} onClick={props.onClear}>
            ×
          </button>
        </div>
      )}
      {props.opening && <p className="screen-opening">{translate('Yayın açılıyor…')}</p>}
      {props.banner !== null && <ShareBanner {...props.banner} />}
      {props.watchCard !== null && <WatchCard {...props.watchCard} />}
      {props.view !== null && <ScreenView {...props.view} />}
    </div>
  );
}

const kGiB = 1024 ** 3;

/** Gigabytes in the Turkish number format, at most one decimal. */
export function formatGigabytes(bytes: number): string {
  return new Intl.NumberFormat('tr-TR', { maximumFractionDigits: 1 }).format(bytes / kGiB);
}

export function ScreenUsageView({ quota, dateLocale }: { quota: ScreenQuota; dateLocale: string }) {
  const used = formatGigabytes(quota.usedBytes);
  const budget = formatGigabytes(quota.budgetBytes);
  const share = quota.budgetBytes > 0 ? Math.min(1, Math.max(0, quota.usedBytes / quota.budgetBytes)) : 1;
  const hours = Math.floor(Math.max(0, quota.watchSecondsLeft) / 3600);
  const resets = new Date(quota.resetsAt).toLocaleDateString(dateLocale, { day: 'numeric', month: 'long' });
  return (
    <div className="screen-usage">
      <p>
        <strong>{used}</strong> {translate('/ {budget} GB kullanıldı', { budget })}
      </p>
      <div
        className="share-quota-bar"
        role="img"
        aria-label={translate('{budget} GB sınırın {used} GB kadarı kullanıldı', { budget, used })}
      >
        <span style={{ width: `${Math.round(share * 100)}%` }} />
      </div>
      <dl className="rows">
        <div>
          <dt>{translate('Kalan')}</dt>
          <dd>{translate('yaklaşık {hours} saat izleme', { hours })}</dd>
        </div>
        <div>
          <dt>{translate('Bu ay yayın açan')}</dt>
          <dd>{quota.sharers.length > 0 ? quota.sharers.join(', ') : translate('kimse')}</dd>
        </div>
        <div>
          <dt>{translate('Sıfırlanma')}</dt>
          <dd>{resets}</dd>
        </div>
      </dl>
    </div>
  );
}
