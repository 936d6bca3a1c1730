import { defineConfig } from 'vitest/config';

// Browser tests: each file drives Debian's chromium against the built page in web/dist.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
    // A busy machine can take seconds for what an idle one does at once.
    expect: { poll: { timeout: 20_000, interval: 100 } },
  },
});
