import { Suspense, useEffect, useState } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';

import { ForgotPasswordPage } from '../features/auth/ForgotPasswordPage';
import { LoginPage } from '../features/auth/LoginPage';
import { ResetPasswordPage } from '../features/auth/ResetPasswordPage';
import { SignupPage } from '../features/auth/SignupPage';
import { resendPendingTerms } from '../features/auth/termsAcceptance';
import { installActivitySources } from '../features/activity/activitySources';
import { postingHooks } from '../features/banners/postingHooks';
import { useAuth } from '../shared/auth/AuthProvider';
import { syncAgentProfile } from '../shared/backend/agentProfileSync';
import { useBackgroundTasks } from '../shared/background/useBackgroundTasks';
import { ipc_api } from '../shared/ipc/api';
import { useListingsSync } from '../shared/listings/useListingsSync';
import { startStorageWatch } from '../shared/stores/storageWatch';
import { eventLogger } from '../shared/telemetry/eventLogger';
import { Spinner } from '../shared/ui/PageSkeleton';
import { useToast } from '../shared/ui/Toast';
import { activityCampaignSources } from './campaignWiring';
import { SignedInShell } from './lazyPages';
import { realtimeChannels } from './realtime';
import { RequireAuth } from './RequireAuth';
import { SessionWiring } from './sessionWiring';

// The Activity page reads and stops a batch through the same hooks as the posting banner, and keeps its
// campaigns in the campaign store, so that its changes and the runner's never overwrite each other.
installActivitySources({
  readPostingLock: () => postingHooks().readPostingLock(),
  cancelPostingBatch: () => postingHooks().cancelPostingBatch(),
  ...activityCampaignSources,
});

function SignedOutOnly({ children }: { children: React.ReactNode }) {
  const { user } = useAuth();
  return user ? <Navigate to="/" replace /> : <>{children}</>;
}

function useSessionWiring(): void {
  const { user, accessToken } = useAuth();
  const [wiring] = useState(
    () =>
      new SessionWiring({
        getConfig: () => ipc_api.getConfig(),
        logger: eventLogger,
        startStorageWatch,
        realtime: realtimeChannels,
        onWired: [
          (s) => syncAgentProfile(s.userId, s.accessToken, s.anonKey, s.email),
          (s) => resendPendingTerms({ userId: s.userId, accessToken: s.accessToken, anonKey: s.anonKey }),
        ],
      }),
  );
  useEffect(() => {
    wiring.update(user, accessToken);
  }, [wiring, user, accessToken]);
}

export function AppRoutes() {
  useSessionWiring();
  const { showToast } = useToast();
  useListingsSync(showToast);
  useBackgroundTasks();
  // The page's background work (scheduled posts, auto-renew, campaigns, open-house posts, the
  // permissions-file and listings synchronisations) hooks in here; it acts only while signed in.

  return (
    <Routes>
      <Route
        path="/login"
        element={
          <SignedOutOnly>
            <LoginPage />
          </SignedOutOnly>
        }
      />
      <Route
        path="/signup"
        element={
          <SignedOutOnly>
            <SignupPage />
          </SignedOutOnly>
        }
      />
      <Route
        path="/forgot-password"
        element={
          <SignedOutOnly>
            <ForgotPasswordPage />
          </SignedOutOnly>
        }
      />
      <Route
        path="/reset-password"
        element={
          <SignedOutOnly>
            <ResetPasswordPage />
          </SignedOutOnly>
        }
      />
      <Route
        path="/*"
        element={
          <RequireAuth>
            <Suspense fallback={<Spinner />}>
              <SignedInShell />
            </Suspense>
          </RequireAuth>
        }
      />
    </Routes>
  );
}
