// The connection details button on the voice stage and its panel of numbers.

import { useRef, useState } from 'react';
import { CopyFailure, useCopy } from '../../components/use_copy';
import { useDismiss } from '../../components/use_dismiss';
import { translate } from '../../i18n/translate';
import { copyText } from '../../services/clipboard';
import { useVoice } from '../../stores/voice';
import { connectionIsBad, connectionRows, connectionSummary, rowsAsText } from '../../voice/connection_rows';

export function ConnectionDetailsContainer() {
  const status = useVoice((s) => s.status);
  const network = useVoice((s) => s.network);
  const [open, setOpen] = useState(false);
  const [copyState, copy] = useCopy();
  const box = useRef<HTMLDivElement>(null);
  useDismiss(box, open, () => setOpen(false));
  const rows = connectionRows(network);
  return (
    <div className="connection-details" ref={box}>
      <button
        type="button"
        className="btn btn-ghost"
        title={translate('Bağlantı ayrıntıları')}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span className="connection-mark" data-bad={connectionIsBad(status, network) || undefined} />
        {connectionSummary(status, network)}
      </button>
      {open && (
        <div className="connection-panel" role="dialog" aria-label={translate('Bağlantı ayrıntıları')}>
          <dl>
            {rows.map(([label, value]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{value}</dd>
              </div>
            ))}
          </dl>
          <p>{translate('Seste takılma olursa bu sayıları ilet.')}</p>
          <button type="button" className="btn btn-quiet" onClick={() => copy(() => copyText(rowsAsText(rows)))}>
            {copyState === 'copied' ? translate('Kopyalandı') : translate('Kopyala')}
          </button>
          <CopyFailure state={copyState} />
        </div>
      )}
    </div>
  );
}
