// The page's background work, which acts only while signed in: the session's wiring (configuration,
// event log, storage watch, realtime channels, profile and terms), the listings loaders and the
// background tasks. A chunk of its own, so that the first screen paints without it.
import { useEffect, useState } from 'react';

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
import { useToast } from '../shared/ui/Toast';
import { activityCampaignSources } from './campaignWiring';
import { realtimeChannels } from './realtime';
import { SessionWiring } from './sessionWiring';

// The Activity page reads and stops a batch through the same hooks as the posting banner, and keeps its
// campaigns in the campaign store, so that its changes and the runner's never overwrite each other.
installActivitySources({
  readPostingLock: () => postingHooks().readPostingLock(),
  cancelPostingBatch: () => postingHooks().cancelPostingBatch(),
  ...activityCampaignSources,
});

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

export default function SessionServices() {
  useSessionWiring();
  const { showToast } = useToast();
  useListingsSync(showToast);
  useBackgroundTasks();
  return null;
}
