import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { useAuth } from '../auth/AuthProvider';
import { getBackendProjectUrl, productSiteUrl } from '../config/settings';
import { ipc_api } from '../ipc/api';
import { randomUuid } from '../lib/uuid';
import { runRecorded } from '../outbox/recorded';
import { readAgentProfile } from '../profile/agentProfile';
import { readComplianceSettings } from '../profile/compliance';
import { useListingsStore } from '../stores/listingsStore';
import { eventLogger } from '../telemetry/eventLogger';
import { BackgroundTasks, type BackgroundDeps } from './backgroundTasks';
import { runDueCampaign, type CampaignStoreApi } from './campaignRunner';
import { backgroundPostingEngine } from './postingEngine';

type Extra = {
  campaignStore?: CampaignStoreApi;
  createShortCodes?: NonNullable<BackgroundDeps['openHouse']>['createShortCodes'];
};

let extras: Extra = {};

/** The campaign store and the short-code maker join here once they exist. */
export function installBackgroundExtras(next: Extra): void {
  extras = { ...extras, ...next };
}

/** Runs the page's background work for the signed-in user; it stops at sign-out. */
export function useBackgroundTasks(): void {
  const { user, accessToken, ensureFreshToken } = useAuth();
  const navigate = useNavigate();
  const latest = useRef({ navigate, ensureFreshToken });
  useEffect(() => {
    latest.current = { navigate, ensureFreshToken };
  }, [navigate, ensureFreshToken]);
  const [tasks] = useState(
    () =>
      new BackgroundTasks({
        api: ipc_api,
        engine: backgroundPostingEngine,
        runRecorded,
        log: (action, category, entityId, metadata) => eventLogger.log(action, category, entityId, metadata),
        navigate: (path) => void latest.current.navigate(path),
        ensureFreshToken: () => latest.current.ensureFreshToken(),
        readCompliance: () => ({ ...readComplianceSettings() }),
        storage: localStorage,
        now: () => new Date(),
        newId: randomUuid,
        runDueCampaign: async (session, applyAiCopy) => {
          if (!extras.campaignStore) return;
          await runDueCampaign(session, {
            store: extras.campaignStore,
            engine: backgroundPostingEngine(),
            runRecorded,
            log: (action, category, entityId, metadata) =>
              eventLogger.log(action, category, entityId, metadata),
            applyAiCopy,
            ensureFreshToken: () => latest.current.ensureFreshToken(),
            readCompliance: () => ({ ...readComplianceSettings() }),
            storage: localStorage,
            now: () => new Date(),
            newId: randomUuid,
          });
        },
        openHouse: {
          fetch: (url, init) => fetch(url, init),
          projectUrl: getBackendProjectUrl,
          anonKey: async () => {
            const config = await ipc_api.getConfig();
            return typeof config?.supabaseAnonKey === 'string' ? config.supabaseAnonKey : '';
          },
          listings: () => {
            const s = useListingsStore.getState();
            return [...s.mlsListings, ...s.liveListings];
          },
          agentProfile: () => ({ ...readAgentProfile() }),
          destination: () => readAgentProfile().bookingUrl || productSiteUrl,
          createShortCodes: (...args) =>
            extras.createShortCodes
              ? extras.createShortCodes(...args)
              : Promise.resolve({ byKey: {}, ok: false }),
        },
      }),
  );
  const userId = user && accessToken ? user.id : null;
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;
  useEffect(() => {
    if (userId && tokenRef.current) tasks.start({ userId, accessToken: tokenRef.current });
    else tasks.stop();
  }, [tasks, userId]);
  useEffect(() => {
    if (accessToken) tasks.updateToken(accessToken);
  }, [tasks, accessToken]);
  useEffect(() => () => tasks.stop(), [tasks]);
}
