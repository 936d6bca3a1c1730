import { defaultFilters, postingDefaults, type PostingCampaign } from '../shared/campaigns/campaign';

/** An active nightly campaign with the starting values; `changes` go over it. */
export function campaignRecord(changes: Partial<PostingCampaign> = {}): PostingCampaign {
  return {
    id: 'c1',
    name: 'Nightly',
    status: 'active',
    createdAt: '2026-12-01T00:00:00.000Z',
    updatedAt: '2026-12-01T00:00:00.000Z',
    filters: defaultFilters(),
    seedListingIds: [],
    excludeListingIds: [],
    window: { startHour: 1320, endHour: 420 },
    cadence: 'daily',
    postingSettings: postingDefaults(),
    runs: [],
    totalPostsMade: 0,
    ...changes,
  };
}
