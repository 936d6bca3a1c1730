import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router-dom';

import { AuthProvider, useAuth } from '../shared/auth/AuthProvider';
import type { SessionController } from '../shared/auth/sessionController';
import { ErrorBoundary } from '../shared/ui/ErrorBoundary';
import { ToastProvider } from '../shared/ui/Toast';
import { AppRoutes } from './AppRoutes';
import { ChunkPrefetcher } from './ChunkPrefetcher';
import { loadSignedInShell, PREFETCH_LOADERS } from './lazyPages';
import { queryClient } from './queryClient';

const SIGNED_IN_FRAME = [loadSignedInShell];

// The signed-in frame's chunk, in idle time once the stored session is settled: the first screen paints
// without it, and signing in then waits for nothing.
function SignedInFramePrefetch() {
  const { isLoading } = useAuth();
  return isLoading ? null : <ChunkPrefetcher loaders={SIGNED_IN_FRAME} />;
}

export function AppRoot({ session }: { session?: SessionController }) {
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <AuthProvider controller={session}>
          <ToastProvider>
            <BrowserRouter>
              <AppRoutes />
              <ChunkPrefetcher loaders={PREFETCH_LOADERS} />
              <SignedInFramePrefetch />
            </BrowserRouter>
          </ToastProvider>
        </AuthProvider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
