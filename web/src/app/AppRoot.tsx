import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router-dom';

import { AuthProvider } from '../shared/auth/AuthProvider';
import type { SessionController } from '../shared/auth/sessionController';
import { ErrorBoundary } from '../shared/ui/ErrorBoundary';
import { ToastProvider } from '../shared/ui/Toast';
import { AppRoutes } from './AppRoutes';
import { ChunkPrefetcher } from './ChunkPrefetcher';
import { PREFETCH_LOADERS } from './lazyPages';
import { queryClient } from './queryClient';

export function AppRoot({ session }: { session?: SessionController }) {
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <AuthProvider controller={session}>
          <ToastProvider>
            <BrowserRouter>
              <AppRoutes />
              <ChunkPrefetcher loaders={PREFETCH_LOADERS} />
            </BrowserRouter>
          </ToastProvider>
        </AuthProvider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
