// A copy button's outcome: "copied" for 1500 ms after a write the clipboard accepted, "failed"
// after one it refused (until the next press), "idle" otherwise. The mark follows the write's
// answer, never the press.

import { useEffect, useState } from 'react';
import { translate } from '../i18n/translate';

export const kCopiedMarkMs = 1500;

export type CopyState = 'idle' | 'copied' | 'failed';

export function useCopy(): [CopyState, (copy: () => Promise<void>) => void] {
  const [state, setState] = useState<CopyState>('idle');
  const [copiedAt, setCopiedAt] = useState(0);
  useEffect(() => {
    if (state !== 'copied') return undefined;
    const timer = setTimeout(() => setState('idle'), kCopiedMarkMs);
    return () => clearTimeout(timer);
  }, [state, copiedAt]);
  const run = (copy: () => Promise<void>) => {
    copy().then(
      () => {
        setState('copied');
        setCopiedAt(Date.now());
      },
      (error: unknown) => {
        console.warn(`copy: ${error instanceof Error ? error.message : String(error)}`);
        setState('failed');
      },
    );
  };
  return [state, run];
}

/** The failure line under a copy button; nothing unless the last copy failed. */
export function CopyFailure({ state }: { state: CopyState }) {
  if (state !== 'failed') return null;
  return (
    <p className="error copy-failed" role="alert">
      {translate('Kopyalanamadı. Metni seçip Ctrl+C ile kopyala.')}
    </p>
  );
}
