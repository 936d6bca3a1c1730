// The page's start-up work that waits for its first screen (afterFirstScreen.ts). The page begins it
// before its first render; the signed-in frame and the background work wait for it, so they never run
// before it. Page tests render without it.
let started: Promise<void> | null = null;

/** Runs the later start-up work once `firstScreen` resolves. */
export function beginLaterStart(firstScreen: Promise<void>): Promise<void> {
  started ??= firstScreen.then(() => import('./afterFirstScreen')).then((m) => m.startAfterFirstScreen());
  return started;
}

/** Resolves once the later start-up work has run; at once where the page never began it. */
export function laterStartDone(): Promise<void> {
  return started ?? Promise.resolve();
}

export const FIRST_SCREEN_LIMIT_MS = 2_000;

/**
 * Resolves once the first screen is up: when the page has painted its first text or image, when the
 * stored session holds a record to restore (the signed-in frame waits for the later work, and shows
 * nothing contentful before it), or after FIRST_SCREEN_LIMIT_MS at the latest.
 */
export function firstScreenUp(
  storedSession: Promise<string | null>,
  win: Pick<typeof globalThis, 'setTimeout' | 'PerformanceObserver'> = globalThis,
): Promise<void> {
  return new Promise((resolve) => {
    win.setTimeout(resolve, FIRST_SCREEN_LIMIT_MS);
    void storedSession.then((text) => {
      if (text !== null) resolve();
    });
    if (typeof win.PerformanceObserver !== 'function') return resolve();
    const observer = new win.PerformanceObserver((list) => {
      if (!list.getEntriesByName('first-contentful-paint').length) return;
      observer.disconnect();
      resolve();
    });
    try {
      observer.observe({ type: 'paint', buffered: true });
    } catch {
      resolve();
    }
  });
}
