// Controls of the voice settings that know nothing of the stores: device choices, level sliders,
// the key capture and the level meter.

import { useEffect, useState } from 'react';
import { translate } from '../../i18n/translate';
import { meterPercent } from '../../stores/mic_level';
import type { DeviceOption } from '../../voice/voice_settings';
import { percentLabel } from '../../voice/voice_settings';
import { keyLabel } from '../../voice/rules';
import './voice_settings.css';

export interface DeviceSelectProps {
  label: string;
  options: ReadonlyArray<DeviceOption>;
  value: string;
  hint?: string;
  onChange(value: string): void;
}

export function DeviceSelect(props: DeviceSelectProps) {
  return (
    <label className="field">
      <span className="field-label">{props.label}</span>
      <select className="voice-select" value={props.value} onChange={(event) => props.onChange(event.target.value)}>
        {props.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      {props.hint !== undefined && <span className="field-hint">{props.hint}</span>}
    </label>
  );
}

export interface LevelSliderProps {
  label: string;
  value: number;
  max: number;
  hint?: string;
  onChange(value: number): void;
}

export function LevelSlider(props: LevelSliderProps) {
  return (
    <label className="field">
      <span className="field-label">
        {props.label} <span className="tabular">{percentLabel(props.value)}</span>
      </span>
      <input
        type="range"
        min={0}
        max={props.max}
        step={0.05}
        value={props.value}
        onChange={(event) => props.onChange(Number(event.target.value))}
      />
      {props.hint !== undefined && <span className="field-hint">{props.hint}</span>}
    </label>
  );
}

export interface KeyCaptureProps {
  label: string;
  value: string | null;
  onChange(code: string | null): void;
}

/** The next key-down anywhere in the window becomes the key; Escape keeps the one before. */
export function KeyCapture({ label, value, onChange }: KeyCaptureProps) {
  const [capturing, setCapturing] = useState(false);
  useEffect(() => {
    if (!capturing) return undefined;
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      setCapturing(false);
      if (event.code !== 'Escape') onChange(event.code);
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => window.removeEventListener('keydown', onKey, { capture: true });
  }, [capturing, onChange]);
  const shown = capturing ? translate('Bir tuşa bas…') : value !== null ? keyLabel(value) : translate('Tuş seç');
  return (
    <div className="field key-capture">
      <span className="field-label">{label}</span>
      <div className="key-capture-row">
        <button type="button" className="btn" aria-label={label} onClick={() => setCapturing(true)}>
          {shown}
        </button>
        {value !== null && !capturing && (
          <button type="button" className="btn btn-subtle" onClick={() => onChange(null)}>
            {translate('Kaldır')}
          </button>
        )}
      </div>
    </div>
  );
}

export interface LevelMeterProps {
  db: number;
  open: boolean;
  dimmed: boolean;
  /** The gate's threshold line, or null when there is none to draw. */
  thresholdDb: number | null;
}

export function LevelMeter({ db, open, dimmed, thresholdDb }: LevelMeterProps) {
  return (
    <div
      className="level-meter"
      role="meter"
      aria-label={translate('Mikrofon seviyesi')}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round(meterPercent(db))}
      data-dimmed={dimmed || undefined}
    >
      <div className="level-meter-bar" data-open={open || undefined} style={{ width: `${meterPercent(db)}%` }} />
      {thresholdDb !== null && <div className="level-meter-line" style={{ left: `${meterPercent(thresholdDb)}%` }} />}
    </div>
  );
}
