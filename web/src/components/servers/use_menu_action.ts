import { useCallback, useState } from 'react';
import { failureText } from '../use_form_action';

/**
 * One action at a time inside a menu: while it runs every item is disabled; its failure is
 * kept to show at the bottom until the next action or `clearError`; `then` runs after a success
 * (closing the menu, for instance).
 */
export function useMenuAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback((action: () => Promise<void>, then?: () => void) => {
    setBusy(true);
    setError(null);
    action().then(
      () => {
        setBusy(false);
        then?.();
      },
      (failure: unknown) => {
        setBusy(false);
        setError(failureText(failure));
      },
    );
  }, []);
  const clearError = useCallback(() => setError(null), []);
  return { busy, error, run, clearError };
}
