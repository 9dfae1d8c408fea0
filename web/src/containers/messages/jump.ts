// Jumping to a message found by search: once its channel has had time to open, the message is
// scrolled into the middle of its list and its background flashes in the accent colour. A
// message that is not loaded (older than the newest page) is left alone.

export const kJumpDelayMs = 400;
const kFlashMs = 1600;

export function jumpToMessage(messageId: string): void {
  setTimeout(() => {
    const item = document.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(messageId)}"]`);
    if (!item) return;
    item.scrollIntoView({ block: 'center' });
    const accent = getComputedStyle(item).getPropertyValue('--accent').trim();
    item.animate([{ backgroundColor: `rgb(${accent} / 0.25)` }, { backgroundColor: 'transparent' }], {
      duration: kFlashMs,
      easing: 'ease-out',
    });
  }, kJumpDelayMs);
}
