import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router-dom';

import { AuthProvider } from '../shared/auth/AuthProvider';
import type { SessionController } from '../shared/auth/sessionController';
import { ErrorBoundary } from '../shared/ui/ErrorBoundary';
import { ToastProvider } from '../shared/ui/Toast';
import { AppRoutes } from './AppRoutes';
import { ChunkPrefetcher } from './ChunkPrefetcher';
import { loadSignedInShell, PREFETCH_LOADERS } from './lazyPages';
import { queryClient } from './queryClient';

const SIGNED_IN_FRAME = [loadSignedInShell];

export function AppRoot({ session }: { session?: SessionController }) {
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <AuthProvider controller={session}>
          <ToastProvider>
            <BrowserRouter>
              <AppRoutes />
              <ChunkPrefetcher loaders={PREFETCH_LOADERS} />
              {/* The signed-in frame, in idle time too: the sign-in screen paints without it, and
                  signing in then waits for nothing. */}
              <ChunkPrefetcher loaders={SIGNED_IN_FRAME} />
            </BrowserRouter>
          </ToastProvider>
        </AuthProvider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
