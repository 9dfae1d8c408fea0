// The only component rendered into the page. Keyed by the language, so switching it rebuilds
// every view in the new language.

import { App } from './containers/App';
import { MiniViewContainer } from './containers/periphery/MiniViewContainer';
import { useLanguage } from './stores/language';

/** The mini window loads the same page with the query key "mini". */
export const isMiniView = typeof location !== 'undefined' && new URLSearchParams(location.search).has('mini');

export function Root() {
  const language = useLanguage((s) => s.language);
  // The mini window shows its own view, never the main screen with its session, socket and sign-in.
  if (isMiniView) return <MiniViewContainer key={language} />;
  return <App key={language} />;
}
