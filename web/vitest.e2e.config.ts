import { defineConfig } from 'vitest/config';

// Browser tests: each file drives Debian's chromium against the built page in web/dist.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.e2e.ts'],
    // A screen test on a loaded two-core machine takes a minute and more where an idle one takes seconds.
    testTimeout: 180_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // A busy machine can take seconds for what an idle one does at once.
    expect: { poll: { timeout: 30_000, interval: 100 } },
  },
});
