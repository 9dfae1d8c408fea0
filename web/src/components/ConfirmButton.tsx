// A button that acts only on a second press: the first press asks "Emin misin?" for 3 s, a
// second press within that window acts, and after it the button reads as before.

import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { translate } from '../i18n/translate';

export const kConfirmWindowMs = 3000;

/**
 * One press of a confirmed control at `nowMs`, given when it was armed (null = not armed):
 * whether to act now and the new arming time.
 */
export function confirmPress(armedAtMs: number | null, nowMs: number, windowMs = kConfirmWindowMs) {
  if (armedAtMs !== null && nowMs - armedAtMs < windowMs) return { act: true, armedAtMs: null };
  return { act: false, armedAtMs: nowMs };
}

/** The arming state of one confirmed control; it disarms itself when the window passes. */
export function useConfirm(windowMs = kConfirmWindowMs) {
  const [armedAtMs, setArmedAtMs] = useState<number | null>(null);
  useEffect(() => {
    if (armedAtMs === null) return undefined;
    const timer = setTimeout(() => setArmedAtMs(null), Math.max(0, armedAtMs + windowMs - Date.now()));
    return () => clearTimeout(timer);
  }, [armedAtMs, windowMs]);
  const press = useCallback(
    (action: () => void) => {
      const next = confirmPress(armedAtMs, Date.now(), windowMs);
      setArmedAtMs(next.armedAtMs);
      if (next.act) action();
    },
    [armedAtMs, windowMs],
  );
  return { armed: armedAtMs !== null, press };
}

export interface ConfirmButtonProps {
  children: ReactNode;
  onConfirm(): void;
  className?: string;
  disabled?: boolean;
  /** Shown while armed; "Emin misin?" unless given. */
  confirmText?: string;
  /** Tooltip and accessible name while not armed, for a button that shows only an icon. */
  title?: string;
  label?: string;
}

export function ConfirmButton(props: ConfirmButtonProps) {
  const { armed, press } = useConfirm();
  return (
    <button
      type="button"
      className={props.className ?? 'btn btn-danger'}
      disabled={props.disabled}
      data-armed={armed || undefined}
      title={armed ? undefined : props.title}
      // While armed the question itself is the name, so a screen reader hears it too.
      aria-label={armed ? undefined : props.label}
      onClick={() => press(props.onConfirm)}
    >
      {armed ? (props.confirmText ?? translate('Emin misin?')) : props.children}
    </button>
  );
}
