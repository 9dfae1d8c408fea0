import { describe, expect, it, vi } from 'vitest';
import { setLanguage } from '../stores/language';
import { prepareAvatar, type PictureTools } from './avatar_prepare';

// A stand-in for the browser's decoder and canvas: records the drawing and answers the encoding.
function tools(options: {
  decodeFails?: boolean;
  noContext?: boolean;
  encoded?: Blob | null;
  width?: number;
  height?: number;
}) {
  const drawn: unknown[][] = [];
  const close = vi.fn();
  const context = {
    fillStyle: '',
    fillRect: vi.fn(),
    drawImage: (...args: unknown[]) => drawn.push(args.slice(1)),
  };
  const canvas = {
    getContext: () => (options.noContext ? null : context),
    toBlob: (done: (blob: Blob | null) => void, type: string, quality: number) => {
      drawn.push([type, quality]);
      done(options.encoded === undefined ? new Blob(['jpeg']) : options.encoded);
    },
  };
  const fake: PictureTools = {
    decode: () =>
      options.decodeFails
        ? Promise.reject(new Error('The source image could not be decoded.'))
        : Promise.resolve({ width: options.width ?? 400, height: options.height ?? 300, close } as never),
    canvas: () => canvas as unknown as HTMLCanvasElement,
  };
  return { fake, drawn, close, context };
}

describe('prepareAvatar', () => {
  it('draws the centred square scaled to 256 and encodes a JPEG of quality 0.88', async () => {
    const { fake, drawn, close, context } = tools({ width: 400, height: 300 });
    expect(await prepareAvatar(new Blob(['png']), fake)).toBeInstanceOf(Blob);
    expect(context.fillStyle).toBe('#121212');
    expect(drawn).toEqual([
      [50, 0, 300, 300, 0, 0, 256, 256],
      ['image/jpeg', 0.88],
    ]);
    expect(close).toHaveBeenCalled();
  });

  it.each([
    [{ decodeFails: true }, 'This picture cannot be read.'],
    [{ noContext: true }, 'The picture could not be prepared: no drawing surface.'],
    [{ encoded: null }, 'Could not encode the picture.'],
  ])('fails with an interface text (%j)', async (options, english) => {
    setLanguage('en');
    try {
      await expect(prepareAvatar(new Blob(['x']), tools(options).fake)).rejects.toThrow(english);
    } finally {
      setLanguage('tr');
    }
  });
});
