import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The desktop shell's web engine is Chromium 102: nothing newer may reach the bundle.
export default defineConfig({
  plugins: [react()],
  base: './',
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
  esbuild: { target: 'chrome102' },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx', 'test-service/**/*.test.ts'],
    environment: 'node',
    setupFiles: ['src/test/setup.ts'],
    // A guard against hangs, not a speed check: on a busy shared machine a case that renders the
    // whole page can take well over ten seconds.
    testTimeout: 60000,
    // The same for set-up: the first import of a module graph that holds the room client is slow there too.
    hookTimeout: 60000,
  },
});
