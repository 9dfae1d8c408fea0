// A row of controls that takes one tab stop: the control last focused keeps tabindex 0, the
// others -1, and the left and right arrows (wrapping), Home and End move the focus within the
// row. Up and down are left to the page, so a list of such rows still scrolls.

import { useState, type KeyboardEvent } from 'react';

/** Where a key moves the focus in a row of `count` controls, or null when it is no move. */
export function rovingTarget(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowRight':
      return (index + 1) % count;
    case 'ArrowLeft':
      return (index - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

export function useRovingFocus(count: number) {
  const [active, setActive] = useState(0);
  // The group may have lost controls since (an own message's tools differ from another's).
  const current = Math.max(0, Math.min(active, count - 1));
  return {
    tabIndexOf: (index: number) => (index === current ? 0 : -1),
    focused: (index: number) => setActive(index),
    onKeyDown: (event: KeyboardEvent<HTMLElement>) => {
      const buttons = [...event.currentTarget.querySelectorAll<HTMLElement>(':scope > button')];
      const from = buttons.indexOf(event.target as HTMLElement);
      if (from < 0) return;
      const next = rovingTarget(event.key, from, buttons.length);
      if (next === null) return;
      event.preventDefault();
      setActive(next);
      buttons[next]!.focus();
    },
  };
}
