// A person's round picture: their initial on a colour taken from the name, covered by the
// uploaded picture when there is one. Names are service text and only ever shown as text.

import './servers/servers.css';

const kAvatarColors = ['#2B6E66', '#7A4B2A', '#4A4F8A', '#6B3A5C', '#3B6A8F', '#7A5A1E'] as const;

/** A stable colour for a name: a 31-multiplier hash over its characters, modulo 2^32. */
export function avatarColor(name: string): string {
  let h = 0;
  for (const character of name) h = (h * 31 + character.charCodeAt(0)) % 4294967296;
  return kAvatarColors[h % kAvatarColors.length]!;
}

/** The first character of a name, by code point (an emoji is never cut in half), in upper case. */
export function initialOf(name: string): string {
  const first = Array.from(name.trim())[0] ?? '';
  return first.toLocaleUpperCase();
}

export type AvatarSize = 'sm' | 'md' | 'lg' | 'xl';
const kSizePx: Record<AvatarSize, number> = { sm: 22, md: 34, xl: 72, lg: 92 };

export interface AvatarProps {
  name: string;
  size?: AvatarSize;
  /** Object URL of the uploaded picture, when loaded. */
  picture?: string | null;
  speaking?: boolean;
  /** Draws the presence dot when given. */
  online?: boolean;
}

export function Avatar({ name, size = 'md', picture, speaking, online }: AvatarProps) {
  const px = kSizePx[size];
  return (
    <span
      className="person-avatar"
      data-speaking={speaking || undefined}
      style={{ width: px, height: px, background: avatarColor(name), fontSize: Math.round(px * 0.42) }}
      aria-hidden="true"
    >
      {picture ? <img src={picture} alt="" width={px} height={px} /> : initialOf(name)}
      {online !== undefined && <i className="presence-dot" data-online={online} />}
    </span>
  );
}
