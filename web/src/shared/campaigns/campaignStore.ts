// The campaigns and the Campaigns page's unfinished wizard, kept across restarts.
import { createPersistedStore, persistedRecordStorage } from '../stores/persistedStore';
import { STORE_NAMES } from '../stores/storedKeys';
import {
  MAX_STORED_RUNS,
  type Cadence,
  type CampaignFilters,
  type CampaignPostingSettings,
  type CampaignRun,
  type FailureCategory,
  type PostingCampaign,
} from './campaign';
import { autoPauseFor } from './timing';

export type WizardStep = 'filters' | 'strategy' | 'window' | 'brokerage_ack' | 'review';

export interface CampaignWizardDraft {
  step: WizardStep;
  name: string;
  filters: CampaignFilters;
  postingSettings: CampaignPostingSettings;
  startHour: number;
  endHour: number;
  cadence: Cadence;
  customDays: number[];
  seedListingIds: string[];
  savedAt: string;
}

export interface CampaignState {
  campaigns: PostingCampaign[];
  campaignWizardDraft: CampaignWizardDraft | null;
  addCampaign: (campaign: PostingCampaign) => void;
  updateCampaign: (id: string, changes: Partial<PostingCampaign>) => void;
  removeCampaign: (id: string) => void;
  getCampaign: (id: string) => PostingCampaign | undefined;
  getActiveCampaigns: () => PostingCampaign[];
  appendRun: (id: string, run: CampaignRun) => void;
  recordSuccess: (id: string, listingId: string) => void;
  recordFailure: (id: string, category: FailureCategory) => void;
  setCampaignWizardDraft: (draft: CampaignWizardDraft) => void;
  clearCampaignWizardDraft: () => void;
  clearAll: () => void;
}

type Kept = Pick<CampaignState, 'campaigns' | 'campaignWizardDraft'>;

export const useCampaignStore = createPersistedStore<CampaignState, Kept>(
  STORE_NAMES.campaigns,
  (set, get) => {
    const change = (id: string, fn: (c: PostingCampaign) => Partial<PostingCampaign>) =>
      set((state) => ({
        campaigns: state.campaigns.map((c) =>
          c.id === id ? { ...c, ...fn(c), updatedAt: new Date().toISOString() } : c,
        ),
      }));
    return {
      campaigns: [],
      campaignWizardDraft: null,
      addCampaign: (campaign) => set((state) => ({ campaigns: [...state.campaigns, campaign] })),
      updateCampaign: (id, changes) => change(id, () => changes),
      removeCampaign: (id) => set((state) => ({ campaigns: state.campaigns.filter((c) => c.id !== id) })),
      getCampaign: (id) => get().campaigns.find((c) => c.id === id),
      getActiveCampaigns: () => get().campaigns.filter((c) => c.status === 'active'),
      appendRun: (id, run) =>
        change(id, (c) => ({ runs: [run, ...(c.runs ?? [])].slice(0, MAX_STORED_RUNS) })),
      recordSuccess: (id, listingId) =>
        change(id, (c) => ({
          lastPostedAt: { ...(c.lastPostedAt ?? {}), [listingId]: new Date().toISOString() },
          consecutiveFailures: 0,
          lastFailureCategory: undefined,
        })),
      recordFailure: (id, category) =>
        change(id, (c) => {
          const failures = (c.consecutiveFailures ?? 0) + 1;
          return {
            consecutiveFailures: failures,
            lastFailureCategory: category,
            lastFailureAt: new Date().toISOString(),
            ...(autoPauseFor(failures, category) ?? {}),
          };
        }),
      setCampaignWizardDraft: (draft) => set({ campaignWizardDraft: draft }),
      clearCampaignWizardDraft: () => set({ campaignWizardDraft: null }),
      clearAll: () => set({ campaigns: [], campaignWizardDraft: null }),
    };
  },
  (state) => ({ campaigns: state.campaigns, campaignWizardDraft: state.campaignWizardDraft }),
  persistedRecordStorage(() => console.warn('[CampaignStore] localStorage quota exceeded, skipping persist')),
);
