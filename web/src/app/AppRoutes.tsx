import { useEffect, useState } from 'react';
import { Navigate, Route, Routes } from 'react-router-dom';

import { ForgotPasswordPage } from '../features/auth/ForgotPasswordPage';
import { LoginPage } from '../features/auth/LoginPage';
import { ProfileSetupPrompt } from '../features/auth/ProfileSetupPrompt';
import { ResetPasswordPage } from '../features/auth/ResetPasswordPage';
import { SignupPage } from '../features/auth/SignupPage';
import { resendPendingTerms } from '../features/auth/termsAcceptance';
import { TermsGate } from '../features/auth/TermsGate';
import { installActivitySources } from '../features/activity/activitySources';
import { postingHooks } from '../features/banners/postingHooks';
import { DeadLetterPanel } from '../features/health/DeadLetterPanel';
import { FeedbackModal } from '../features/feedback/FeedbackModal';
import { PostingHistoryModal } from '../features/posting/PostingHistoryModal';
import { OnboardingChecklist } from '../features/onboarding/OnboardingChecklist';
import { OpenHouseQrModal } from '../features/open-houses/OpenHouseQrModal';
import { SocialCardModal } from '../features/open-houses/SocialCardModal';
import { OwnBrokerageAttestationModal } from '../features/feedback/OwnBrokerageAttestationModal';
import { ScheduledPostsDialog } from '../features/schedule/ScheduledPostsDialog';
import { SettingsModal } from '../features/settings/SettingsModal';
import { SyncDialog } from '../features/sync/SyncDialog';
import { WhatsNewDialog } from '../features/onboarding/WhatsNewDialog';
import { useAuth } from '../shared/auth/AuthProvider';
import { syncAgentProfile } from '../shared/backend/agentProfileSync';
import { useBackgroundTasks } from '../shared/background/useBackgroundTasks';
import { ipc_api } from '../shared/ipc/api';
import { useListingsSync } from '../shared/listings/useListingsSync';
import { usePermissionsDiskSync } from '../shared/permissions/usePermissionsDiskSync';
import { DOM_SIGNALS, STORED_KEYS } from '../shared/stores/storedKeys';
import { startStorageWatch } from '../shared/stores/storageWatch';
import { eventLogger } from '../shared/telemetry/eventLogger';
import { useToast } from '../shared/ui/Toast';
import { Layout } from './layout/Layout';
import { activityCampaignSources } from './campaignWiring';
import { PageHost } from './PageHost';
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

function SignedInShell() {
  const [settings, setSettings] = useState<{ open: boolean; tab?: string }>({ open: false });
  const [scheduled, setScheduled] = useState(false);
  const [history, setHistory] = useState(false);
  const [sync, setSync] = useState(false);
  const [qr, setQr] = useState(false);
  const [social, setSocial] = useState<{ open: boolean; listingId?: string }>({ open: false });
  const [onboarding, setOnboarding] = useState(false);
  const [whatsNew, setWhatsNew] = useState(false);
  const { user } = useAuth();
  usePermissionsDiskSync();

  useEffect(() => {
    const handlers: [string, (e: Event) => void][] = [
      [
        DOM_SIGNALS.openSettings,
        (e) => setSettings({ open: true, tab: (e as CustomEvent<{ tab?: string }>).detail?.tab }),
      ],
      [DOM_SIGNALS.openSyncModal, () => setSync(true)],
      [DOM_SIGNALS.openHouseQrModal, () => setQr(true)],
      [
        DOM_SIGNALS.openSocialCardModal,
        (e) =>
          setSocial({ open: true, listingId: (e as CustomEvent<{ listingId?: string }>).detail?.listingId }),
      ],
      [DOM_SIGNALS.openWhatsNew, () => setWhatsNew(true)],
      [DOM_SIGNALS.openOnboarding, () => setOnboarding(true)],
    ];
    for (const [name, fn] of handlers) window.addEventListener(name, fn);
    // Onboarding opens only when asked for: the first mount marks it as seen.
    try {
      if (localStorage.getItem(STORED_KEYS.onboardingComplete) === null) {
        localStorage.setItem(STORED_KEYS.onboardingComplete, 'true');
      }
    } catch {
      // Storage unavailable: nothing to mark.
    }
    return () => {
      for (const [name, fn] of handlers) window.removeEventListener(name, fn);
    };
  }, []);

  return (
    <>
      <Layout
        onOpenSettings={() => setSettings({ open: true })}
        onOpenScheduled={() => setScheduled(true)}
        onOpenHistory={() => setHistory(true)}
        onOpenSyncFB={() => setSync(true)}
        renderFeedback={(props) => <FeedbackModal {...props} />}
        // The frame opens it from the help menu and on its DOM signal.
        renderAttestation={({ isOpen, onClose, currentBrokerage }) => (
          <OwnBrokerageAttestationModal
            isOpen={isOpen}
            currentBrokerage={currentBrokerage}
            onAnswered={onClose}
          />
        )}
      >
        <PageHost />
      </Layout>
      <SettingsModal
        isOpen={settings.open}
        initialTab={settings.tab}
        onClose={() => setSettings({ open: false })}
        slots={{ failedWork: <DeadLetterPanel />, feedback: (props) => <FeedbackModal {...props} /> }}
      />
      <ScheduledPostsDialog isOpen={scheduled} onClose={() => setScheduled(false)} />
      <PostingHistoryModal isOpen={history} onClose={() => setHistory(false)} />
      <SyncDialog isOpen={sync} onClose={() => setSync(false)} />
      <OpenHouseQrModal isOpen={qr} onClose={() => setQr(false)} />
      <SocialCardModal
        isOpen={social.open}
        listingId={social.listingId}
        onClose={() => setSocial({ open: false })}
      />
      {user && onboarding ? <OnboardingChecklist isOpen onClose={() => setOnboarding(false)} /> : null}
      {user && !onboarding && whatsNew ? <WhatsNewDialog isOpen onClose={() => setWhatsNew(false)} /> : null}
      <TermsGate />
      <ProfileSetupPrompt />
    </>
  );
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
            <SignedInShell />
          </RequireAuth>
        }
      />
    </Routes>
  );
}
