import { useEffect, useRef, type RefObject } from 'react';

/**
 * While `open`, a pointer press anywhere outside `element` (seen in the capture phase, before
 * the pressed control reacts) or the Escape key calls `close`.
 */
export function useDismiss(element: RefObject<HTMLElement | null>, open: boolean, close: () => void): void {
  const latest = useRef(close);
  useEffect(() => {
    latest.current = close;
  }, [close]);
  useEffect(() => {
    if (!open) return undefined;
    const onPointer = (event: PointerEvent) => {
      const node = element.current;
      if (node && event.target instanceof Node && node.contains(event.target)) return;
      latest.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') latest.current();
    };
    window.addEventListener('pointerdown', onPointer, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onPointer, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [element, open]);
}
