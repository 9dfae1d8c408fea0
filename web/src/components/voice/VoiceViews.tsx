// The controls and views of a call: the voice bar over the dock's controls, the dock's
// microphone and sound buttons, and the voice stage with its participant tiles and control row.

import type { ReactNode } from 'react';
import { formatPercent, translate } from '../../i18n/translate';
import type { DeviceNotice, InputMode, VoiceParticipant, VoiceStatus } from '../../stores/voice';
import { Avatar } from '../Avatar';
import { Logo } from '../Logo';
import { MicOffIcon, SpeakerIcon } from '../servers/icons';
import { LineIcon } from '../LineIcon';
import './voice.css';

export interface VoiceBarProps {
  status: VoiceStatus;
  channelName: string;
  rttMs: number | null;
  /** The mini window's switch; absent where there is no mini window (outside the shell). */
  miniWindow?: { open: boolean; onToggle(): void };
  onShow(): void;
  onLeave(): void;
}

export function VoiceBar(props: VoiceBarProps) {
  const where = props.rttMs === null ? props.channelName : `${props.channelName} · ${Math.round(props.rttMs)} ms`;
  return (
    <div className="voice-bar">
      <button type="button" className="voice-bar-show" title={translate('Ses kanalını göster')} onClick={props.onShow}>
        <strong data-connected={props.status === 'connected' || undefined}>
          {props.status === 'connected' ? translate('Ses bağlı') : translate('Bağlanıyor…')}
        </strong>
        <span>{where}</span>
      </button>
      {props.miniWindow && <MiniWindowSwitch {...props.miniWindow} />}
      <button
        type="button"
        className="icon-btn voice-leave"
        aria-label={translate('Kanaldan ayrıl')}
        title={translate('Kanaldan ayrıl')}
        onClick={props.onLeave}
      >
        <HangUpIcon />
      </button>
    </div>
  );
}

function MiniWindowSwitch({ open, onToggle }: { open: boolean; onToggle(): void }) {
  const label = open ? translate('Mini pencereyi kapat') : translate('Mini pencere: oyunun üstünde kim konuşuyor');
  return (
    <button
      type="button"
      className="icon-btn voice-mini"
      aria-pressed={open}
      aria-label={label}
      title={label}
      onClick={onToggle}
    >
      <MiniWindowIcon />
    </button>
  );
}

export interface SoundSwitchesProps {
  muted: boolean;
  deafened: boolean;
  onToggleMute(): void;
  onToggleDeafen(): void;
  /** Extra class for where the switches sit ("dock" or "stage"). */
  place: 'dock' | 'stage';
  /** The dock's menu parts beside each switch: which menu is open and how to open one. */
  menus?: { open: 'mic' | 'output' | null; onToggle(menu: 'mic' | 'output'): void };
}

function MenuPart({ label, open, onClick }: { label: string; open: boolean; onClick(): void }) {
  return (
    <button
      type="button"
      className="icon-btn menu-part"
      aria-label={label}
      title={label}
      aria-haspopup="true"
      aria-expanded={open}
      onClick={onClick}
    >
      <ChevronIcon />
    </button>
  );
}

function ChevronIcon() {
  return (
    <svg
      width="10"
      height="10"
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="3"
      aria-hidden="true"
    >
      <path d="M6 15l6-6 6 6" />
    </svg>
  );
}

/** The microphone and sound switches, as the dock and the stage show them. */
export function SoundSwitches(props: SoundSwitchesProps) {
  const micOff = props.muted || props.deafened;
  const micLabel = props.muted ? translate('Mikrofonu aç') : translate('Sustur');
  const soundLabel = props.deafened ? translate('Sesi aç') : translate('Sesi kapat');
  const menus = props.menus;
  return (
    <>
      <span className="split-toggle">
        <button
          type="button"
          className={`icon-btn sound-switch on-${props.place}`}
          data-off={micOff || undefined}
          aria-pressed={micOff}
          aria-label={micLabel}
          title={micLabel}
          onClick={props.onToggleMute}
        >
          {micOff ? <MicOffIcon /> : <MicIcon />}
        </button>
        {menus && (
          <MenuPart
            label={translate('Mikrofon seçenekleri')}
            open={menus.open === 'mic'}
            onClick={() => menus.onToggle('mic')}
          />
        )}
      </span>
      <span className="split-toggle">
        <button
          type="button"
          className={`icon-btn sound-switch on-${props.place}`}
          data-off={props.deafened || undefined}
          aria-pressed={props.deafened}
          aria-label={soundLabel}
          title={soundLabel}
          onClick={props.onToggleDeafen}
        >
          {props.deafened ? <SoundOffIcon /> : <SpeakerIcon />}
        </button>
        {menus && (
          <MenuPart
            label={translate('Kulaklık seçenekleri')}
            open={menus.open === 'output'}
            onClick={() => menus.onToggle('output')}
          />
        )}
      </span>
    </>
  );
}

/** A participant's large avatar, speaking ring included; the container adds their picture. */
export type TileAvatar = (participant: VoiceParticipant) => ReactNode;

const letterAvatar: TileAvatar = (p) => <Avatar name={p.name} size="lg" speaking={p.speaking} />;

export interface ParticipantTileProps {
  participant: VoiceParticipant;
  volume: number;
  avatar?: TileAvatar;
  onVolume(volume: number): void;
}

export function ParticipantTile({ participant: p, volume, avatar = letterAvatar, onVolume }: ParticipantTileProps) {
  const percent = formatPercent(Math.round(volume * 100));
  return (
    <li className="tile" data-speaking={p.speaking || undefined} data-person={p.id}>
      {avatar(p)}
      <span className="tile-name">
        {p.name}
        {p.muted && (
          <span className="tile-muted" role="img" aria-label={translate('Sessizde')} title={translate('Sessizde')}>
            <MicOffIcon />
          </span>
        )}
      </span>
      {p.isLocal ? (
        <span className="tile-note">{p.speaking ? translate('Konuşuyor · Sen') : translate('Sen')}</span>
      ) : (
        <input
          type="range"
          min={0}
          max={1}
          step={0.05}
          value={volume}
          aria-label={translate('{name} ses düzeyi', { name: p.name })}
          title={percent}
          onChange={(event) => onVolume(Number(event.target.value))}
        />
      )}
    </li>
  );
}

export interface VoiceStageProps {
  status: VoiceStatus;
  channelName: string;
  participants: ReadonlyArray<VoiceParticipant>;
  volumes: Readonly<Record<string, number>>;
  error: string | null;
  muted: boolean;
  deafened: boolean;
  inputMode: InputMode;
  pttKeyLabel: string | null;
  pttHeld: boolean;
  /** The header's buttons in a call (connection details, the channel chat's switch). */
  details?: ReactNode;
  /** Beside the stage in a call: the channel's chat, when shown. */
  side?: ReactNode;
  /** A share of the call is being watched: its view takes the tiles' place. */
  watchingShare?: boolean;
  avatar?: TileAvatar;
  /** Above the tiles in a call: the screen share's strip. */
  strip?: ReactNode;
  /** The web view holds the call's sound back until a click. */
  needsAudioUnlock?: boolean;
  onClearError(): void;
  onUnlockAudio?(): void;
  onVolume(identity: string, volume: number): void;
  onToggleMute(): void;
  onToggleDeafen(): void;
  onLeave(): void;
}

export function VoiceStage(props: VoiceStageProps) {
  const inCall = props.status === 'connected' || props.status === 'reconnecting';
  return (
    <>
      <header className="main-head stage-head">
        <span>{props.status === 'idle' ? 'Morvo' : props.channelName}</span>
        {inCall && <span className="stage-head-actions">{props.details}</span>}
      </header>
      <div className="stage-row">
        <div className="stage-column">
          {props.error !== null && (
            <div className="stage-error" role="alert">
              <span>{props.error}</span>
              <button
                type="button"
                className="icon-btn small"
                aria-label={translate('Kapat')}
                onClick={props.onClearError}
              >
                ×
              </button>
            </div>
          )}
          {inCall && props.needsAudioUnlock === true && (
            <button type="button" className="btn stage-unlock" onClick={props.onUnlockAudio}>
              {translate('Sesi açmak için tıkla')}
            </button>
          )}
          {inCall && props.strip}
          <div className="main-body stage-body">
            {props.status === 'idle' && (
              <>
                <span className="stage-mark">
                  <Logo size={88} />
                </span>
                <p>{translate('Konuşmaya başlamak için bir ses kanalı seç.')}</p>
              </>
            )}
            {props.status === 'connecting' && <p>{translate('Bağlanıyor…')}</p>}
            {inCall && props.watchingShare !== true && (
              <ul className="tiles" aria-label={props.channelName}>
                {props.participants.map((p) => (
                  <ParticipantTile
                    key={p.id}
                    participant={p}
                    volume={props.volumes[p.id] ?? 1}
                    avatar={props.avatar}
                    onVolume={(v) => props.onVolume(p.id, v)}
                  />
                ))}
              </ul>
            )}
          </div>
          {inCall && (
            <div className="stage-controls">
              {props.inputMode === 'ptt' && (
                <span className="ptt-hint">
                  {props.pttKeyLabel === null
                    ? translate('Bas-konuş açık ama tuş seçilmedi. Ayarlardan bir tuş seç.')
                    : props.pttHeld
                      ? translate('Konuşuyorsun')
                      : translate('Konuşmak için {key} tuşunu basılı tut', { key: props.pttKeyLabel })}
                </span>
              )}
              <SoundSwitches
                place="stage"
                muted={props.muted}
                deafened={props.deafened}
                onToggleMute={props.onToggleMute}
                onToggleDeafen={props.onToggleDeafen}
              />
              <button type="button" className="btn btn-danger" onClick={props.onLeave}>
                {translate('Ayrıl')}
              </button>
            </div>
          )}
        </div>
        {inCall && props.side}
      </div>
    </>
  );
}

function MicIcon() {
  return (
    <LineIcon size={20}>
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
    </LineIcon>
  );
}

function SoundOffIcon() {
  return (
    <LineIcon size={20}>
      <path d="M11 5 6 9H3v6h3l5 4V5zM23 9l-6 6M17 9l6 6" />
    </LineIcon>
  );
}

function MiniWindowIcon() {
  return (
    <LineIcon size={18}>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <rect x="12" y="7" width="6" height="5" rx="1" />
    </LineIcon>
  );
}

function HangUpIcon() {
  return (
    <LineIcon size={20}>
      <path d="M3 15c5-5 13-5 18 0l-2 3-4-2v-3a11 11 0 0 0-6 0v3l-4 2z" />
    </LineIcon>
  );
}

export interface DeviceNoticeCardProps {
  notice: DeviceNotice;
  /** The microphone is still off because of this change. */
  showUnmute: boolean;
  onClose(): void;
  onUnmute(): void;
  /** Leads to the dock's list of devices of the notice's kind. */
  onChooseDevice(): void;
}

/** A device change in the call: what was lost or moved, and where the sound goes now. */
export function DeviceNoticeCard({ notice, showUnmute, onClose, onUnmute, onChooseDevice }: DeviceNoticeCardProps) {
  const title = notice.lost
    ? translate('{device} bağlantısı koptu', { device: notice.previous })
    : notice.kind === 'output'
      ? translate('Ses başka aygıta geçti')
      : translate('Mikrofon başka aygıta geçti');
  // A lost device with nothing left to take over has no name: then there is no sentence to say.
  const text =
    notice.name === ''
      ? null
      : notice.kind === 'input'
        ? translate('Artık {device} dinleniyor.', { device: notice.name })
        : notice.mutedForIt
          ? translate(
              'Ses artık {device} üzerinden çalıyor. Mikrofonun kapatıldı; odadakiler hoparlörden yankı duymasın diye.',
              { device: notice.name },
            )
          : translate('Ses artık {device} üzerinden çalıyor.', { device: notice.name });
  return (
    <div className="device-notice" role="status">
      <strong>{title}</strong>
      {text !== null && <p>{text}</p>}
      <div className="device-notice-actions">
        {showUnmute && (
          <button type="button" className="btn btn-primary" onClick={onUnmute}>
            {translate('Mikrofonu aç')}
          </button>
        )}
        <button type="button" className="btn btn-quiet" onClick={onChooseDevice}>
          {translate('Aygıt seç')}
        </button>
        <button type="button" className="btn btn-quiet" onClick={onClose}>
          {translate('Kapat')}
        </button>
      </div>
    </div>
  );
}
