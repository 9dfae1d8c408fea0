import { useEffect, useState } from 'react';
import { translate } from '../../i18n/translate';
import { CheckIcon, CogIcon, LinkIcon } from './icons';

export const kCopiedMarkMs = 1500;

/** A copy action's check mark: true for 1500 ms after each successful copy. */
export function useCopiedMark(): [boolean, (copy: () => Promise<void>) => void] {
  const [copiedAt, setCopiedAt] = useState<number | null>(null);
  useEffect(() => {
    if (copiedAt === null) return undefined;
    const timer = setTimeout(() => setCopiedAt(null), kCopiedMarkMs);
    return () => clearTimeout(timer);
  }, [copiedAt]);
  const run = (copy: () => Promise<void>) => {
    copy().then(
      () => setCopiedAt(Date.now()),
      (error: unknown) => console.warn(`copy: ${error instanceof Error ? error.message : String(error)}`),
    );
  };
  return [copiedAt !== null, run];
}

export interface ServerHeaderProps {
  name: string;
  onCopyInvite(): Promise<void>;
  onSettings(): void;
}

export function ServerHeader(props: ServerHeaderProps) {
  const [copied, copy] = useCopiedMark();
  return (
    <div className="sidebar-head server-head">
      <span className="server-name">{props.name}</span>
      <button
        type="button"
        className="icon-btn"
        title={translate('Davet linkini kopyala')}
        aria-label={translate('Davet linkini kopyala')}
        data-copied={copied || undefined}
        onClick={() => copy(props.onCopyInvite)}
      >
        {copied ? <CheckIcon /> : <LinkIcon />}
      </button>
      <button
        type="button"
        className="icon-btn"
        title={translate('Sunucu ayarları')}
        aria-label={translate('Sunucu ayarları')}
        onClick={props.onSettings}
      >
        <CogIcon />
      </button>
    </div>
  );
}
