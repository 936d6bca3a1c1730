import { QueryClient } from '@tanstack/react-query';

import { errorText } from '../shared/lib/errors';

const NO_RETRY_RE = /401|403|unauthorized|forbidden/i;

/** Retries only what a retry can mend: not credentials, not other client errors (408 and 429 aside). */
export function shouldRetryQuery(failureCount: number, error: unknown): boolean {
  if (failureCount >= 3) return false;
  const text = errorText(error);
  if (NO_RETRY_RE.test(text)) return false;
  for (const match of text.matchAll(/\b4\d\d\b/g)) {
    if (match[0] !== '408' && match[0] !== '429') return false;
  }
  return true;
}

export function queryRetryDelay(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 30_000);
}

export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      retry: shouldRetryQuery,
      retryDelay: queryRetryDelay,
      refetchOnWindowFocus: true,
      refetchOnReconnect: true,
      staleTime: 30_000,
      gcTime: 300_000,
    },
    mutations: { retry: 1, retryDelay: 1_000 },
  },
});
