// The built page as the program's Chromium 102 gets it: every package the bundle pulls in
// (livekit-client and its dependencies among them) is checked for browser APIs newer than
// that, not only our own sources. Run by `npm run build` on the fresh bundle.
import compat from 'eslint-plugin-compat';
import globals from 'globals';

export default [
  {
    files: ['dist/**/*.js'],
    languageOptions: { ecmaVersion: 'latest', sourceType: 'module', globals: { ...globals.browser } },
    plugins: { compat },
    settings: { polyfills: [] },
    rules: { 'compat/compat': 'error' },
    // Comments inside bundled packages do not switch our check off.
    linterOptions: { noInlineConfig: true, reportUnusedDisableDirectives: 'off' },
  },
];
