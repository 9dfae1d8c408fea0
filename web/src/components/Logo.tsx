import { translate } from '../i18n/translate';

/** The product mark: three dots in the text colour, a fourth and its sound arc in the accent. */
export function Logo({ size = 32 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 96 96" role="img" aria-label={translate('Morvo')}>
      <circle cx="41" cy="20" r="14" fill="rgb(var(--fg))" />
      <circle cx="15" cy="48" r="14" fill="rgb(var(--fg))" />
      <circle cx="41" cy="76" r="14" fill="rgb(var(--fg))" />
      <circle cx="66" cy="48" r="15" fill="rgb(var(--accent))" />
      <path
        d="M85.9 34.6 A24 24 0 0 1 85.9 61.4"
        fill="none"
        stroke="rgb(var(--accent))"
        strokeWidth="6.5"
        strokeLinecap="round"
      />
    </svg>
  );
}
