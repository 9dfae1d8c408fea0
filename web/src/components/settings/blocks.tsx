// Building blocks shared by the settings sections.

import type { ReactNode } from 'react';

export interface SettingsBlockProps {
  title: ReactNode;
  hint?: string;
  /** Shown beside the title (a state tag). */
  aside?: ReactNode;
  children?: ReactNode;
}

export function SettingsBlock({ title, hint, aside, children }: SettingsBlockProps) {
  return (
    <section className="block">
      <h3 className="block-title">
        {title}
        {aside}
      </h3>
      {hint !== undefined && <p className="block-hint">{hint}</p>}
      {children}
    </section>
  );
}

export interface SegmentedChoiceProps<T extends string> {
  label: string;
  hideLabel?: boolean;
  value: T;
  options: ReadonlyArray<readonly [T, string]>;
  onChange(value: T): void;
}

export function SegmentedChoice<T extends string>(props: SegmentedChoiceProps<T>) {
  return (
    <div className="field">
      {!props.hideLabel && <span className="field-label">{props.label}</span>}
      <div className="segmented" role="group" aria-label={props.label}>
        {props.options.map(([id, label]) => (
          <button key={id} type="button" aria-pressed={props.value === id} onClick={() => props.onChange(id)}>
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}

export interface ThemeCardProps {
  id: string;
  label: string;
  selected: boolean;
  onSelect(): void;
}

/** A theme choice: a miniature of the interface drawn in that theme's own palette. */
export function ThemeCard(props: ThemeCardProps) {
  return (
    <button type="button" role="radio" aria-checked={props.selected} className="theme-card" onClick={props.onSelect}>
      <div className="mini" data-theme={props.id} aria-hidden="true">
        <div className="mini-rail">
          <i />
          <i />
        </div>
        <div className="mini-side">
          <i style={{ width: '80%' }} />
          <i style={{ width: '60%' }} />
          <i style={{ width: '70%' }} />
        </div>
        <div className="mini-main">
          <div className="mini-tiles">
            <i />
            <i />
          </div>
          <div className="mini-chips">
            <i />
            <i />
            <i />
          </div>
        </div>
      </div>
      <span className="name">
        {props.label}
        {props.selected && (
          <svg
            width="16"
            height="16"
            viewBox="0 0 24 24"
            fill="none"
            stroke="currentColor"
            strokeWidth="3"
            aria-hidden="true"
          >
            <path d="M5 12l5 5 9-10" />
          </svg>
        )}
      </span>
    </button>
  );
}

export interface SettingsSwitchProps {
  label: string;
  hint?: string;
  checked: boolean;
  disabled?: boolean;
  onChange(checked: boolean): void;
}

/** A full-width row with a label, a hint and a switch; a press hands over the opposite value. */
export function SettingsSwitch(props: SettingsSwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.checked}
      className="settings-switch"
      disabled={props.disabled}
      onClick={() => props.onChange(!props.checked)}
    >
      <span className="switch-text">
        <span className="switch-label">{props.label}</span>
        {props.hint !== undefined && <span className="switch-hint">{props.hint}</span>}
      </span>
      <span className="switch-track" aria-hidden="true">
        <span className="switch-knob" />
      </span>
    </button>
  );
}
