// Writing text to the system clipboard. Inside the shell the page may write it (the web view
// allows our own page to); a refusal or a missing clipboard rejects, so a copy button never
// claims a copy that did not happen.

export async function copyText(text: string): Promise<void> {
  if (typeof navigator === 'undefined' || !navigator.clipboard) throw new Error('no clipboard in this page');
  await navigator.clipboard.writeText(text);
}
