// Pictures waiting in the composer: at most 4 per message; only image files count.

export const kMaxPicturesPerMessage = 4;

export interface PendingPicture {
  key: string;
  file: File;
  /** Object URL of the preview; released when the picture leaves for good. */
  url: string;
}

/** Which of the offered files join `pendingCount` waiting pictures, and whether some did not fit. */
export function fitPictures(pendingCount: number, offered: readonly File[]): { accepted: File[]; tooMany: boolean } {
  const images = offered.filter((file) => file.type.startsWith('image/'));
  const room = Math.max(0, kMaxPicturesPerMessage - pendingCount);
  return { accepted: images.slice(0, room), tooMany: images.length > room };
}
