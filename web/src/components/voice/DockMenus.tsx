// The dock's quick menus: the microphone menu and the headphone menu, each with its device list,
// its levels and a way to the full voice settings. They take everything as props.

import type { ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import { meterPercent } from '../../stores/mic_level';
import type { NoiseMode } from '../../stores/voice';
import type { MenuChoices } from '../../voice/device_menu';
import { percentLabel } from '../../voice/voice_settings';
import './voice.css';

export interface VoiceMenuProps {
  title: string;
  error: string | null;
  onOpenSettings(): void;
  children: ReactNode;
}

export function VoiceMenu(props: VoiceMenuProps) {
  return (
    <div className="dock-menu" role="group" aria-label={props.title}>
      <strong className="dock-menu-title">{props.title}</strong>
      {props.children}
      {props.error !== null && (
        <p className="dock-menu-error" role="alert">
          {props.error}
        </p>
      )}
      <button type="button" className="link-btn" onClick={props.onOpenSettings}>
        {translate('Ses ayarları')}
      </button>
    </div>
  );
}

export interface DeviceMenuListProps {
  group: string;
  choices: MenuChoices;
  busy: boolean;
  onChoose(value: string): void;
}

export function DeviceMenuList({ group, choices, busy, onChoose }: DeviceMenuListProps) {
  return (
    <div className="device-menu-list" role="group" aria-label={group}>
      <span className="field-label">{group}</span>
      {choices.choices.map((c) => {
        const current = c.value === choices.current;
        return (
          <button
            key={c.value}
            type="button"
            role="menuitemradio"
            aria-checked={current}
            className="device-menu-item"
            disabled={busy}
            onClick={() => {
              if (!current) onChoose(c.value);
            }}
          >
            <span className="check" aria-hidden="true">
              {current ? '✓' : ''}
            </span>
            {c.label}
          </button>
        );
      })}
      {choices.hint !== null && <span className="field-hint">{choices.hint}</span>}
    </div>
  );
}

export interface MenuSliderProps {
  label: string;
  value: number;
  max: number;
  onChange(value: number): void;
}

export function MenuSlider(props: MenuSliderProps) {
  return (
    <label className="menu-slider">
      <span>
        {props.label} <span className="tabular">{percentLabel(props.value)}</span>
      </span>
      <input
        type="range"
        min={0}
        max={props.max}
        step={0.05}
        value={props.value}
        aria-label={props.label}
        onChange={(event) => props.onChange(Number(event.target.value))}
      />
    </label>
  );
}

export interface MicMenuProps {
  devices: ReactNode;
  inputGain: number;
  onInputGain(gain: number): void;
  /** The call's level, or null outside a call. */
  level: { db: number; open: boolean; silenced: boolean } | null;
  noiseMode: NoiseMode;
  onNoiseMode(mode: NoiseMode): void;
}

export function MicMenuBody(props: MicMenuProps) {
  const level = props.level;
  return (
    <>
      {props.devices}
      <MenuSlider label={translate('Mikrofon düzeyi')} value={props.inputGain} max={2} onChange={props.onInputGain} />
      {level !== null && (
        <div className="menu-level">
          <div className="level-meter" aria-hidden="true">
            <div
              className="level-meter-bar"
              data-open={(level.open && !level.silenced) || undefined}
              style={{ width: `${level.silenced ? 0 : meterPercent(level.db)}%` }}
            />
          </div>
          <span>
            {level.silenced
              ? translate('Mikrofon kapalı')
              : level.open
                ? translate('Sesin gidiyor')
                : translate('Sessiz')}
          </span>
        </div>
      )}
      <div className="menu-choice" role="radiogroup" aria-label={translate('Gürültü bastırma')}>
        <span>{translate('Gürültü bastırma')}</span>
        {(['standard', 'enhanced'] as const).map((mode) => (
          <button
            key={mode}
            type="button"
            role="radio"
            aria-checked={props.noiseMode === mode}
            className="btn btn-subtle"
            onClick={() => props.onNoiseMode(mode)}
          >
            {mode === 'standard' ? translate('Standart') : translate('Gelişmiş')}
          </button>
        ))}
      </div>
    </>
  );
}

export interface OutputMenuProps {
  devices: ReactNode;
  outputVolume: number;
  onOutputVolume(volume: number): void;
  soundVolume: number;
  onSoundVolume(volume: number): void;
  /** The test sound plays on the page's own output, so it is offered only when the call plays there too. */
  showTestSound: boolean;
  onTestSound(): void;
}

export function OutputMenuBody(props: OutputMenuProps) {
  return (
    <>
      {props.devices}
      <MenuSlider label={translate('Gelen ses')} value={props.outputVolume} max={2} onChange={props.onOutputVolume} />
      <MenuSlider label={translate('Soundboard')} value={props.soundVolume} max={1} onChange={props.onSoundVolume} />
      <p className="field-hint">
        {translate(
          'Gelen ses herkesi birlikte kısar, Soundboard yalnızca çalınan sesleri. Tek bir kişiyi kısmak için adına sağ tıkla.',
        )}
      </p>
      {props.showTestSound && (
        <button type="button" className="btn btn-subtle" onClick={props.onTestSound}>
          {translate('Deneme sesi çal')}
        </button>
      )}
    </>
  );
}
