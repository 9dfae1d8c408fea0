import { useCallback, useState } from 'react';
import { failureText } from '../use_form_action';

export interface SettingsResult {
  ok: boolean;
  text: string;
}

/** Runs a settings action and keeps the line shown under its block: the success text or the failure. */
export function useSettingsAction() {
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<SettingsResult | null>(null);
  const run = useCallback(async (action: () => Promise<void>, success: string | null): Promise<boolean> => {
    setBusy(true);
    setResult(null);
    try {
      await action();
      if (success !== null) setResult({ ok: true, text: success });
      return true;
    } catch (failure) {
      setResult({ ok: false, text: failureText(failure) });
      return false;
    } finally {
      setBusy(false);
    }
  }, []);
  return { busy, result, run };
}

export function ResultLine({ result }: { result: SettingsResult | null }) {
  if (result === null) return null;
  return result.ok ? (
    <p className="notice" role="status">
      {result.text}
    </p>
  ) : (
    <p className="error" role="alert">
      {result.text}
    </p>
  );
}
