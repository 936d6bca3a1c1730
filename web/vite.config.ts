import { availableParallelism } from 'node:os';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [react()],
  base: '/',
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The program's policy allows fonts and scripts only from its own origin, never from data: URLs.
    assetsInlineLimit: 0,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      output: {
        // Library chunks that the entry page preloads beside the main script.
        manualChunks(id: string) {
          if (/node_modules\/(react|react-dom|scheduler|react-router|react-router-dom)\//.test(id))
            return 'vendor-react';
          // The small trace API that every span goes through is a chunk apart from the tracer provider
          // and its instrumentations, which load after the first screen.
          if (id.includes('node_modules/@opentelemetry/api/')) return 'vendor-trace-api';
          if (id.includes('node_modules/@opentelemetry/')) return 'vendor-tracing';
          if (/node_modules\/leaflet[^/]*\//.test(id)) return 'vendor-map';
          return undefined;
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // A whole-page test takes twenty seconds and more on a loaded two-core machine.
    testTimeout: 60_000,
    // One worker per core: the default leaves one core to the idle main process, half of a two-core machine.
    maxWorkers: availableParallelism(),
  },
});
