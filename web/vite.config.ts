import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { texts } from './vite.texts';

export default defineConfig({
  plugins: [react(), texts()],
  clearScreen: false,
  // Scripts in plain ASCII, other characters as escapes: the engine keeps a script whose
  // characters all fit in a byte at a byte each, any other at two.
  esbuild: { charset: 'ascii' },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  // The link graph's worker is a module of its own, served like every other script.
  worker: { format: 'es' },
  build: {
    target: 'es2022',
    outDir: 'dist',
    emptyOutDir: true,
    // Every asset is a file of its own: the program serves them from its embedded table.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  test: {
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    environment: 'node',
    // Both languages' texts are there from the first test on, as the program loads them first.
    setupFiles: ['src/shell/testing/texts.ts'],
    testTimeout: 30000,
    // Driver suites end real store processes in their hooks: on a loaded machine that can take
    // longer than the default 10 s.
    hookTimeout: 30000,
  },
});
