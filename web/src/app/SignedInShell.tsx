import { useEffect, useState } from 'react';

import { ProfileSetupPrompt } from '../features/auth/ProfileSetupPrompt';
import { TermsGate } from '../features/auth/TermsGate';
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
import { usePermissionsDiskSync } from '../shared/permissions/usePermissionsDiskSync';
import { DOM_SIGNALS, STORED_KEYS } from '../shared/stores/storedKeys';
import { Layout } from './layout/Layout';
import { PageHost } from './PageHost';

// The signed-in frame, its pages and its dialogs: a chunk of its own, so that the sign-in screen paints
// without waiting for them.
export default function SignedInShell() {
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
