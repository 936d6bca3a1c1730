import { availableParallelism } from 'node:os';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';

interface ModuleGraphInfo {
  importedIds: readonly string[];
}
type ModuleInfoOf = (id: string) => ModuleGraphInfo | null;

// The modules the entry imports statically, directly or through others: all of them run before the first
// screen renders.
const ENTRY = fileURLToPath(new URL('./src/main.tsx', import.meta.url));
let firstScreenModules: Set<string> | undefined;
function firstScreen(getModuleInfo: ModuleInfoOf): Set<string> {
  if (firstScreenModules) return firstScreenModules;
  const found = new Set<string>();
  const pending = [ENTRY];
  while (pending.length) {
    const id = pending.pop()!;
    if (found.has(id)) continue;
    found.add(id);
    pending.push(...(getModuleInfo(id)?.importedIds ?? []));
  }
  firstScreenModules = found;
  return found;
}

export default defineConfig({
  plugins: [
    react(),
    // A build in watch mode looks at the entry's imports anew each time.
    { name: 'first-screen-chunk', buildStart: () => void (firstScreenModules = undefined) },
  ],
  base: '/',
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The program's policy allows fonts and scripts only from its own origin, never from data: URLs.
    assetsInlineLimit: 0,
    target: 'es2022',
    sourcemap: false,
    // The view knows module preloads: no script of the page's own to stand in for them.
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      output: {
        // What the first screen runs, React and the small trace API included, is one script: each module
        // over the program's scheme was a request and a module record of its own, some twenty before the
        // first render. The library chunks below load after the first screen, with the chunks using them.
        manualChunks(id: string, { getModuleInfo }) {
          if (firstScreen(getModuleInfo).has(id)) return 'index';
          // The tracer provider and its instrumentations.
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
