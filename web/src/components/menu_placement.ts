// Where a context menu opens: at the pointer, pulled back so it stays inside the window.

export interface Point {
  left: number;
  top: number;
}

/** The channel menu: at most 248 px from the right edge and 290 px from the bottom. */
export function channelMenuAt(x: number, y: number, windowWidth: number, windowHeight: number): Point {
  return {
    left: Math.max(0, Math.min(x, windowWidth - 248)),
    top: Math.max(0, Math.min(y, windowHeight - 290)),
  };
}

export const kMemberMenuWidth = 240;
const kMemberMenuMargin = 8;

/** The member menu: kept 8 px inside the window on every side (the top-left wins when it cannot fit). */
export function memberMenuAt(
  x: number,
  y: number,
  menuHeight: number,
  windowWidth: number,
  windowHeight: number,
): Point {
  const clamp = (value: number, far: number) => Math.max(kMemberMenuMargin, Math.min(value, far - kMemberMenuMargin));
  return {
    left: clamp(x, windowWidth - kMemberMenuWidth),
    top: clamp(y, windowHeight - menuHeight),
  };
}
