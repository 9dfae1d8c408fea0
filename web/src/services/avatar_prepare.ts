// A chosen picture made ready for upload: the centred square of it, scaled to 256 x 256 over a
// dark fill (for transparent pictures) and encoded as JPEG. Failures carry interface texts,
// since they are shown as they are.

import { translate } from '../i18n/translate';

export const kAvatarSide = 256;
const kJpegQuality = 0.88;
const kFill = '#121212';

export interface PictureTools {
  decode(file: Blob): Promise<{ width: number; height: number; close?(): void } & CanvasImageSource>;
  canvas(side: number): HTMLCanvasElement;
}

const browserTools: PictureTools = {
  decode: (file) => createImageBitmap(file),
  canvas: (side) => {
    const canvas = document.createElement('canvas');
    canvas.width = side;
    canvas.height = side;
    return canvas;
  },
};

export async function prepareAvatar(file: Blob, tools: PictureTools = browserTools): Promise<Blob> {
  let bitmap;
  try {
    bitmap = await tools.decode(file);
  } catch {
    throw new Error(translate('Bu resim okunamadı.'));
  }
  try {
    const canvas = tools.canvas(kAvatarSide);
    const context = canvas.getContext('2d');
    if (!context) throw new Error(translate('Resim hazırlanamadı: çizim yüzeyi yok.'));
    const side = Math.min(bitmap.width, bitmap.height);
    context.fillStyle = kFill;
    context.fillRect(0, 0, kAvatarSide, kAvatarSide);
    const x = (bitmap.width - side) / 2;
    const y = (bitmap.height - side) / 2;
    context.drawImage(bitmap, x, y, side, side, 0, 0, kAvatarSide, kAvatarSide);
    const jpeg = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/jpeg', kJpegQuality));
    if (!jpeg) throw new Error(translate('Resim kodlanamadı.'));
    return jpeg;
  } finally {
    bitmap.close?.();
  }
}
