// A picture made ready for a message. Small pictures of the common web formats, and every GIF
// (so that animations survive), go out as they are; anything else, or anything wider or taller
// than 2000 pixels, is drawn over a dark fill (transparency becomes that grey) at most 2000
// pixels on its longest side and encoded as JPEG, at lower qualities until it fits in 4 MiB.

import { translate } from '../i18n/translate';

export const kMaxPictureSidePx = 2000;
export const kMaxUploadBytes = 4 * 1024 * 1024;
export const kMaxUnchangedBytes = 1.5 * 1024 * 1024;
export const kJpegQualities = [0.9, 0.8, 0.65] as const;
const kFill = '#121212';
const kUnchangedTypes = new Set(['image/jpeg', 'image/png', 'image/webp']);

export const kPictureRefused = 'Bu görsel gönderilemiyor: çok büyük ya da okunamıyor.';

export interface PreparedPicture {
  picture: Blob;
  width: number;
  height: number;
}

function refused(): Error {
  return new Error(translate(kPictureRefused));
}

async function encodeJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
}

/** Fails with the interface text when the picture cannot be read or brought under 4 MiB. */
export async function prepareAttachment(file: Blob): Promise<PreparedPicture> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw refused();
  }
  try {
    const { width, height } = bitmap;
    const scale = Math.min(1, kMaxPictureSidePx / Math.max(width, height));
    const keep =
      file.type === 'image/gif' || (scale === 1 && file.size <= kMaxUnchangedBytes && kUnchangedTypes.has(file.type));
    if (keep) {
      if (file.size > kMaxUploadBytes) throw refused();
      return { picture: file, width, height };
    }
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(width * scale));
    canvas.height = Math.max(1, Math.round(height * scale));
    const context = canvas.getContext('2d');
    if (!context) throw refused();
    context.fillStyle = kFill;
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
    for (const quality of kJpegQualities) {
      const jpeg = await encodeJpeg(canvas, quality);
      if (jpeg && jpeg.size <= kMaxUploadBytes) return { picture: jpeg, width: canvas.width, height: canvas.height };
    }
    throw refused();
  } finally {
    bitmap.close();
  }
}
