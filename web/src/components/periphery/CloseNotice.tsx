// Shown the first time the window's close button is pressed while the program can run in the
// tray: it explains that the program keeps running and offers to quit instead.

import { useEffect, useRef } from 'react';
import { hiddenTrayIconHint } from '../../i18n/platform_texts';
import { translate } from '../../i18n/translate';
import type { DesktopPlatform } from '../../services/platform';
import { Logo } from '../Logo';
import './periphery.css';

export interface CloseNoticeProps {
  inCall: boolean;
  platform: DesktopPlatform;
  onAccept(): void;
  onQuit(): void;
  onDismiss(): void;
}

export function CloseNotice(props: CloseNoticeProps) {
  const accept = useRef<HTMLButtonElement>(null);
  useEffect(() => accept.current?.focus(), []);
  const title = translate('Morvo arka planda çalışıyor');
  let text = props.inCall
    ? translate(
        'Pencereyi kapattın ama kanaldasın: arkadaşların seni duymaya devam eder. Morvo saatin yanındaki simgede durur.',
      )
    : translate(
        'Pencere kapanır, Morvo çalışmaya devam eder: mesajlar ve kanala girenler için hazır bekler. Saatin yanındaki simgede durur.',
      );
  const trayHint = hiddenTrayIconHint(props.platform);
  if (props.platform === 'mac') text += ` ${translate("Mac'te Dock'taki simgeye tıklayınca geri gelir.")}`;
  return (
    <div
      className="scrim close-notice-scrim"
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) props.onDismiss();
      }}
    >
      <div className="sheet close-notice" role="dialog" aria-modal="true" aria-label={title}>
        <h2>
          <span className="logo-tile">
            <Logo size={28} />
          </span>
          {title}
        </h2>
        <p>{text}</p>
        <div className="actions">
          <button ref={accept} type="button" className="btn btn-primary" onClick={props.onAccept}>
            {translate('Tamam, arka planda kalsın')}
          </button>
          <button type="button" className="btn btn-quiet" onClick={props.onQuit}>
            {props.inCall ? translate('Kanaldan ayrıl ve çık') : translate("Morvo'ı tamamen kapat")}
          </button>
        </div>
        {trayHint !== null && <p>{trayHint}</p>}
        <p className="foot">{translate("Bunu Ayarlar › Uygulama'dan değiştirebilirsin.")}</p>
      </div>
    </div>
  );
}
