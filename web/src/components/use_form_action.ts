// The state every form shares: an error text and a busy flag around one awaited action.

import { useCallback, useState, type FormEvent } from 'react';
import { translate } from '../i18n/translate';

/** The text a failed action shows: its own message, or the general one when it has none. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error && failure.message.trim() !== '') return failure.message;
  if (typeof failure === 'string' && failure.trim() !== '') return failure;
  return translate('Bir şeyler ters gitti');
}

export interface FormAction {
  error: string | null;
  busy: boolean;
  /** A submit handler: cancels the browser's default and runs the action. */
  submit(action: () => Promise<void>): (event?: FormEvent) => void;
  run(action: () => Promise<void>): Promise<void>;
  /** Forgets the last failure (the form moved on to another step). */
  clearError(): void;
}

export function useFormAction(): FormAction {
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const run = useCallback(async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  }, []);

  const submit = useCallback(
    (action: () => Promise<void>) => (event?: FormEvent) => {
      event?.preventDefault();
      void run(action);
    },
    [run],
  );

  const clearError = useCallback(() => setError(null), []);

  return { error, busy, submit, run, clearError };
}
