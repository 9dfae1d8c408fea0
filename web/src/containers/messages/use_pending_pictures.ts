// The composer's waiting pictures with their preview URLs. A send takes them out of the list and
// gives them back in front when it fails; their previews are released only when they leave for
// good (sent, removed, or the conversation changed or closed).

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { fitPictures, kMaxPicturesPerMessage, type PendingPicture } from '../../components/messages/pending_pictures';
import { translate } from '../../i18n/translate';

export interface PendingPictures {
  pictures: PendingPicture[];
  /** Adds the images that fit; reports the limit through `onError` when some did not. */
  add(files: readonly File[]): void;
  remove(key: string): void;
  take(): PendingPicture[];
  /** A failed send's pictures, back in front of any added meanwhile. */
  giveBack(taken: PendingPicture[]): void;
  release(sent: PendingPicture[]): void;
  clear(): void;
}

let nextKey = 0;

export function usePendingPictures(onError: (text: string) => void): PendingPictures {
  const [pictures, setPictures] = useState<PendingPicture[]>([]);
  const now = useRef<PendingPicture[]>([]);
  const errorNow = useRef(onError);
  errorNow.current = onError;

  const replace = useCallback((next: PendingPicture[]) => {
    now.current = next;
    setPictures(next);
  }, []);
  const release = useCallback((gone: PendingPicture[]) => {
    for (const picture of gone) URL.revokeObjectURL(picture.url);
  }, []);

  useEffect(() => () => release(now.current), [release]);

  const actions = useMemo(
    () => ({
      add: (files: readonly File[]) => {
        const { accepted, tooMany } = fitPictures(now.current.length, files);
        if (tooMany) {
          errorNow.current(
            translate('Bir mesajda en fazla {count} görsel olabilir.', { count: kMaxPicturesPerMessage }),
          );
        }
        if (accepted.length === 0) return;
        const added = accepted.map((file) => ({
          key: `p${++nextKey}-${Math.random().toString(36).slice(2)}`,
          file,
          url: URL.createObjectURL(file),
        }));
        replace([...now.current, ...added]);
      },
      remove: (key: string) => {
        release(now.current.filter((p) => p.key === key));
        replace(now.current.filter((p) => p.key !== key));
      },
      take: () => {
        const taken = now.current;
        replace([]);
        return taken;
      },
      giveBack: (taken: PendingPicture[]) => replace([...taken, ...now.current]),
      release,
      clear: () => {
        release(now.current);
        replace([]);
      },
    }),
    [release, replace],
  );
  return { pictures, ...actions };
}
