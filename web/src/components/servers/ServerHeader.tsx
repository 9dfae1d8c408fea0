import { translate } from '../../i18n/translate';
import { CopyFailure, useCopy } from '../use_copy';
import { CheckIcon, CogIcon, LinkIcon } from './icons';

export interface ServerHeaderProps {
  name: string;
  onCopyInvite(): Promise<void>;
  onSettings(): void;
}

export function ServerHeader(props: ServerHeaderProps) {
  const [copyState, copy] = useCopy();
  const copied = copyState === 'copied';
  return (
    <>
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
      <CopyFailure state={copyState} />
    </>
  );
}
