import { translate } from '../i18n/translate';

/** The red "live" mark of a screen share; `small` in list rows. */
export function LiveBadge({ small }: { small?: boolean }) {
  return <span className={small ? 'live-badge live-badge-small' : 'live-badge'}>{translate('CANLI')}</span>;
}
