// The campaign store as the background campaign runner and the Activity page see it: the stored campaign,
// its rules, and the listings it may post right now.
import type { ActivityCampaign, ActivitySources } from '../features/activity/activitySources';
import type { Campaign, CampaignStoreApi } from '../shared/background/campaignRunner';
import type { CampaignRun, PostingCampaign } from '../shared/campaigns/campaign';
import { useCampaignStore } from '../shared/campaigns/campaignStore';
import { selectEligibleListings } from '../shared/campaigns/eligibility';
import { cadenceMatches, inCampaignWindow, nextCampaignRun, windowMinutes } from '../shared/campaigns/timing';
import type { ListingRecord } from '../shared/listings/types';
import { readAgentProfile } from '../shared/profile/agentProfile';
import { isOverrideEnabled } from '../shared/permissions/crossBrokerageOverride';
import { usePermissionsStore } from '../shared/permissions/permissionRecords';
import { ownBrokerageAllowed, readOwnBrokerageAttestation } from '../shared/permissions/permissionStatus';
import { useListingsStore } from '../shared/stores/listingsStore';

export interface CampaignSources {
  campaigns: () => PostingCampaign[];
  mlsListings: () => ListingRecord[];
  approvedListingIds: (userId: string) => Set<string>;
  agentBrokerage: () => string;
  overrideEnabled: () => boolean;
  ownBrokerageAllowed: (agentBrokerage: string) => boolean;
}

const defaultSources: CampaignSources = {
  campaigns: () => useCampaignStore.getState().campaigns,
  mlsListings: () => useListingsStore.getState().mlsListings,
  approvedListingIds: (userId) => usePermissionsStore.getState().getApprovedListingIds(userId),
  agentBrokerage: () => readAgentProfile().brokerage ?? '',
  overrideEnabled: () => isOverrideEnabled(),
  ownBrokerageAllowed: (brokerage) => ownBrokerageAllowed(readOwnBrokerageAttestation(), brokerage),
};

// The runner reads the per-run numbers at the top of the campaign; the record keeps them in its settings.
function forRunner(c: PostingCampaign): Campaign {
  const s = c.postingSettings;
  return {
    ...(c as unknown as Campaign),
    listingsPerSession: s.listingsPerSession,
    photosPerPost: s.photosPerPost,
    timesPerListing: s.timesPerListing,
    delayBetweenPosts: s.delayBetweenPosts,
  };
}

export function campaignStoreApi(overrides: Partial<CampaignSources> = {}): CampaignStoreApi {
  const sources = { ...defaultSources, ...overrides };
  const stored = (campaign: Campaign): PostingCampaign | undefined =>
    sources.campaigns().find((c) => c.id === campaign.id);
  const store = () => useCampaignStore.getState();
  return {
    activeCampaigns: () =>
      sources
        .campaigns()
        .filter((c) => c.status === 'active')
        .map(forRunner),
    isDue: (campaign, now) => {
      const c = stored(campaign);
      if (!c || c.status !== 'active') return false;
      if (!inCampaignWindow(c.window, now) || !cadenceMatches(c.cadence, c.customDays ?? [], now))
        return false;
      if (c.nextRunAt) return Date.parse(c.nextRunAt) <= now.getTime();
      return !c.lastRunAt;
    },
    eligibleListings: (campaign, userId) => {
      const c = stored(campaign);
      if (!c) return [];
      const brokerage = sources.agentBrokerage();
      return selectEligibleListings(sources.mlsListings(), c.filters, {
        seedIds: c.seedListingIds,
        excludedIds: c.excludeListingIds,
        lastPostedAt: c.lastPostedAt,
        cooldownDays: c.cooldownDays,
        approvedIds: [...sources.approvedListingIds(userId)],
        agentBrokerage: brokerage,
        override: sources.overrideEnabled(),
        ownBrokerageAllowed: sources.ownBrokerageAllowed(brokerage),
      });
    },
    nextRunAt: (campaign, now) => {
      const c = stored(campaign);
      return c ? nextCampaignRun(c, now) : null;
    },
    windowMinutes: (campaign) => {
      const c = stored(campaign);
      return c ? windowMinutes(c.window) : 0;
    },
    appendRun: (id, run) => store().appendRun(id, run as unknown as CampaignRun),
    updateCampaign: (id, patch) => store().updateCampaign(id, patch as Partial<PostingCampaign>),
    recordFailure: (id, category) => store().recordFailure(id, category),
    recordSuccess: (id, listingId) => store().recordSuccess(id, listingId),
    lastPostedAt: (campaign) => ({ ...(stored(campaign)?.lastPostedAt ?? {}) }),
  };
}

export const activityCampaignSources: Pick<
  ActivitySources,
  'readCampaigns' | 'updateCampaign' | 'removeCampaign' | 'subscribeCampaigns'
> = {
  readCampaigns: () => useCampaignStore.getState().campaigns as unknown as ActivityCampaign[],
  updateCampaign: (id, changes) =>
    useCampaignStore.getState().updateCampaign(id, changes as Partial<PostingCampaign>),
  removeCampaign: (id) => useCampaignStore.getState().removeCampaign(id),
  subscribeCampaigns: (listener) =>
    useCampaignStore.subscribe((state, previous) => {
      if (state.campaigns !== previous.campaigns) listener();
    }),
};
