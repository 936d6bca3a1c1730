import { useEffect } from 'react';

export const IDLE_TIMEOUT_MS = 4_000;
export const FALLBACK_DELAY_MS = 800;
export const STAGGER_MS = 150;

/** Loads the lazy page chunks in idle time, staggered, so the first paint is not held up. */
export function ChunkPrefetcher({ loaders }: { loaders: readonly (() => Promise<unknown>)[] }) {
  useEffect(() => {
    const timers: ReturnType<typeof setTimeout>[] = [];
    const idles: number[] = [];
    loaders.forEach((load, index) => {
      const start = () => {
        timers.push(
          setTimeout(() => {
            load().catch(() => {
              // A chunk that fails here fails again, visibly, when its page is opened.
            });
          }, index * STAGGER_MS),
        );
      };
      if (typeof window.requestIdleCallback === 'function') {
        idles.push(window.requestIdleCallback(start, { timeout: IDLE_TIMEOUT_MS }));
      } else {
        timers.push(setTimeout(start, FALLBACK_DELAY_MS));
      }
    });
    return () => {
      for (const t of timers) clearTimeout(t);
      for (const id of idles) window.cancelIdleCallback?.(id);
    };
  }, [loaders]);
  return null;
}
