// The web engine reports "ResizeObserver loop limit exceeded" as an uncaught error whenever size
// notifications are held over to the next frame (seen twice at each change of the main area, as
// the message list with its remembered heights goes), and the shell writes every such report to
// standard error. Nothing is lost when it happens, so the report is marked handled and never
// reaches the terminal.

const kBenign = ['ResizeObserver loop limit exceeded', 'ResizeObserver loop completed with undelivered notifications.'];

export function isBenignEngineError(message: string): boolean {
  return kBenign.includes(message);
}

/** Installs the filter on `target` (the page's window); returns the function that removes it. */
export function quietBenignEngineErrors(target: Pick<Window, 'addEventListener' | 'removeEventListener'>): () => void {
  const onError = (event: ErrorEvent) => {
    if (isBenignEngineError(event.message)) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  };
  target.addEventListener('error', onError);
  return () => target.removeEventListener('error', onError);
}
