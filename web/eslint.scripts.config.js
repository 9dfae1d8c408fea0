import globals from 'globals';

// The Node scripts outside the page (end-to-end files, benches, the media-server stand-in) run
// only when a whole test line gets to them, so a name used without its import would first show
// there, minutes in. `npm run lint` runs this from the repository's root (lint:scripts).
export default [
  { ignores: ['**/node_modules/**'] },
  {
    files: ['tests/e2e/**/*.mjs', 'bench/**/*.mjs', 'tests/sfu/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      // page.evaluate callbacks run in the page, so browser names are fine there too.
      globals: { ...globals.node, ...globals.browser },
    },
    rules: { 'no-undef': 'error' },
  },
];
