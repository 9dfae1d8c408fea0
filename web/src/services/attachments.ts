// Pictures of messages, fetched once per attachment id and kept as object URLs for the page's
// life. A failed fetch is forgotten, so the next time the picture is shown it is asked for again.

import { api } from './api';
import type { Id } from './records';

const urls = new Map<Id, Promise<string>>();

export function fetchAttachmentUrl(attachmentId: Id): Promise<string> {
  const cached = urls.get(attachmentId);
  if (cached) return cached;
  const url = api.fetchAttachment(attachmentId).then((blob) => URL.createObjectURL(blob));
  urls.set(attachmentId, url);
  url.catch(() => {
    if (urls.get(attachmentId) === url) urls.delete(attachmentId);
  });
  return url;
}
