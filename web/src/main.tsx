// Start of the page: the stores are created and filled from local storage when their modules
// load (before anything renders), the theme and document language follow their stores, then
// the root view is rendered once. The engine's harmless layout reports are filtered first.

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './stores/session';
import './stores/navigation';
import './stores/language';
import './stores/theme';
import './stores/prefs';
import './stores/voice';
import { quietBenignEngineErrors } from './benign_errors';
import { Root } from './Root';
import './styles.css';

quietBenignEngineErrors(window);

const element = document.getElementById('root');
if (element) {
  createRoot(element).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}
