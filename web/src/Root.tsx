// The only component rendered into the page. Keyed by the language, so switching it rebuilds
// every view in the new language.

import { App } from './containers/App';
import { useLanguage } from './stores/language';

export function Root() {
  const language = useLanguage((s) => s.language);
  return <App key={language} />;
}
