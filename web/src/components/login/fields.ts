// Field rules of the sign-in forms, shared by the forms and their tests.

/** Keeps only the digits of what was typed, at most `max` of them. */
export function digitsOnly(text: string, max = 6): string {
  return text.replace(/\D+/g, '').slice(0, max);
}

export const kCodeDigits = 6;

export const kUsernameLength = { min: 2, max: 24 } as const;
export const kPasswordLength = { min: 8, max: 128 } as const;
export const kAppCodeMax = 6;
export const kRecoveryCodeMax = 16;
/** An invite code is looked up once it is this long. */
export const kInviteLookupMin = 8;
export const kInviteLookupDelayMs = 300;
