// A message's picture, fetched through the page's picture cache; "Görsel yüklenemedi" in its
// frame when the fetch fails.

import { useEffect, useState } from 'react';
import { translate } from '../../i18n/translate';
import { fetchAttachmentUrl } from '../../services/attachments';
import type { Id } from '../../services/records';

export function AttachmentImage({ id, onLoad }: { id: Id; onLoad?: () => void }) {
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    setUrl(null);
    setFailed(false);
    fetchAttachmentUrl(id).then(
      (u) => live && setUrl(u),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [id]);
  if (failed) return <span className="picture-failed">{translate('Görsel yüklenemedi')}</span>;
  if (url === null) return <span className="picture-loading" />;
  return <img src={url} alt="" onLoad={onLoad} onError={() => setFailed(true)} />;
}
