import { useId, useState, type InputHTMLAttributes, type ReactNode } from 'react';
import { translate } from '../../i18n/translate';
import { digitsOnly } from './fields';
import { LineIcon } from '../LineIcon';

export interface FieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'onChange' | 'value'> {
  label: string;
  value: string;
  onValue(value: string): void;
  hint?: ReactNode;
  /** Extra class names for the input (an accent border, monospace). */
  inputClass?: string;
}

/** A labelled text field with an optional hint under it. */
export function Field({ label, value, onValue, hint, inputClass, ...input }: FieldProps) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        className={`input ${inputClass ?? ''}`}
        value={value}
        onChange={(e) => onValue(e.target.value)}
        {...input}
      />
      {hint !== undefined && <span className="field-hint">{hint}</span>}
    </div>
  );
}

/** The six-digit code sent by e-mail: digits only, focused first. */
export function EmailCodeField({
  value,
  onValue,
  hint,
}: {
  value: string;
  onValue(value: string): void;
  hint?: ReactNode;
}) {
  return (
    <Field
      label={translate('Kod')}
      name="code"
      inputMode="numeric"
      autoComplete="one-time-code"
      inputClass="mono"
      value={value}
      onValue={(typed) => onValue(digitsOnly(typed))}
      pattern="[0-9]{6}"
      hint={hint}
      required
      autoFocus
    />
  );
}

/** A password field with a button that shows or hides what was typed. */
export function PasswordInput(props: Omit<FieldProps, 'type'>) {
  const { label, value, onValue, hint, ...input } = props;
  const id = useId();
  const [shown, setShown] = useState(false);
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <div className="password">
        <input
          id={id}
          className="input"
          type={shown ? 'text' : 'password'}
          value={value}
          onChange={(e) => onValue(e.target.value)}
          {...input}
        />
        <button
          type="button"
          className="icon-btn"
          aria-label={shown ? translate('Şifreyi gizle') : translate('Şifreyi göster')}
          title={shown ? translate('Şifreyi gizle') : translate('Şifreyi göster')}
          aria-pressed={shown}
          onClick={() => setShown((s) => !s)}
        >
          <EyeIcon crossed={shown} />
        </button>
      </div>
      {hint !== undefined && <span className="field-hint">{hint}</span>}
    </div>
  );
}

function EyeIcon({ crossed }: { crossed: boolean }) {
  return (
    <LineIcon size={18}>
      <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
      {crossed && <path d="M3 3l18 18" />}
    </LineIcon>
  );
}

/** The form's error (red) or, when there is none, its notice (green). */
export function FormMessage({ error, notice }: { error: string | null; notice?: string | null }) {
  if (error !== null) {
    return (
      <p className="error" role="alert">
        {error}
      </p>
    );
  }
  if (notice) {
    return (
      <p className="notice" role="status">
        {notice}
      </p>
    );
  }
  return null;
}
