// The composer's box around a send: what is taken, and what comes back after a failure.

/** The box after a failed send: the failed text, and below it whatever was typed meanwhile. */
export function restoredDraft(failed: string, typedMeanwhile: string): string {
  return typedMeanwhile === '' ? failed : `${failed}\n${typedMeanwhile}`;
}

/** Enter sends unless Shift is held or an input method is composing. */
export function isSendKey(event: { key: string; shiftKey: boolean; isComposing: boolean; keyCode: number }): boolean {
  return event.key === 'Enter' && !event.shiftKey && !event.isComposing && event.keyCode !== 229;
}
