// Line icons of the actions offered on one item (a message, a soundboard clip). The buttons that
// carry them name the action in their title and accessible name.

import { LineIcon } from './LineIcon';

export function TrashIcon({ size = 16 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6" />
    </LineIcon>
  );
}

export function SmileIcon({ size = 16 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <circle cx="12" cy="12" r="9" />
      <path d="M8 14.5c1 1.3 2.3 2 4 2s3-.7 4-2M9 9.5h.01M15 9.5h.01" />
    </LineIcon>
  );
}

export function ReplyIcon({ size = 16 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M9 15L4 10l5-5M4 10h10a6 6 0 0 1 6 6v3" />
    </LineIcon>
  );
}

export function PencilIcon({ size = 16 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M4 20h4L19 9l-4-4L4 16v4zM13.5 6.5l4 4" />
    </LineIcon>
  );
}

export function FlagIcon({ size = 16 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M5 21V4M5 4h11l-2 4 2 4H5" />
    </LineIcon>
  );
}

export function HeadphonesIcon({ size = 16 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <path d="M4 15v-3a8 8 0 0 1 16 0v3M4 15h3v5H4zM17 15h3v5h-3z" />
    </LineIcon>
  );
}

export function PictureIcon({ size = 20 }: { size?: number }) {
  return (
    <LineIcon size={size}>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <circle cx="9" cy="10" r="2" />
      <path d="M21 16l-5-5-9 9" />
    </LineIcon>
  );
}
