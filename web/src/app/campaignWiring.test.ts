import { beforeEach, describe, expect, it } from 'vitest';

import { runDueCampaign, type CampaignRunnerDeps } from '../shared/background/campaignRunner';
import { storedPostingEngine, type BatchArgs } from '../shared/background/postingEngine';
import { postingDefaults, type PostingCampaign } from '../shared/campaigns/campaign';
import { useCampaignStore } from '../shared/campaigns/campaignStore';
import type { ListingRecord } from '../shared/listings/types';
import { useListingsStore } from '../shared/stores/listingsStore';
import { campaignRecord } from '../test/campaigns';
import { campaignStoreApi, type CampaignSources } from './campaignWiring';

// Wednesday 16 December 2026, local time.
const at = (day: number, hours: number, minutes = 0) => new Date(2026, 11, day, hours, minutes);

const campaign = (changes: Partial<PostingCampaign> = {}) =>
  campaignRecord({
    postingSettings: {
      ...postingDefaults(),
      listingsPerSession: 2,
      photosPerPost: 3,
      descriptionSource: 'manual',
    },
    ...changes,
  });

const listing = (id: string, brokerage: string, photos = 5): ListingRecord =>
  ({ id, brokerage, photo_urls: Array.from({ length: photos }, (_, i) => `${id}-${i}`) }) as ListingRecord;

describe('the campaign store behind the background runner', () => {
  beforeEach(() => {
    localStorage.clear();
    useCampaignStore.getState().clearAll();
    useListingsStore.setState({ mlsListings: [] });
  });

  it('finds a campaign due inside its window, on its days, once its next run has come', () => {
    const cases: [string, Partial<PostingCampaign>, Date, boolean][] = [
      ['never run, inside the window', {}, at(16, 23, 30), true],
      ['never run, outside the window', {}, at(16, 12), false],
      ['never run, early morning end of the window', {}, at(16, 7), true],
      ['next run still ahead', { nextRunAt: at(17, 22).toISOString() }, at(16, 23), false],
      ['next run passed', { nextRunAt: at(16, 22).toISOString() }, at(16, 23), true],
      ['ran before, no next run', { lastRunAt: at(15, 23).toISOString() }, at(16, 23), false],
      ['weekdays on a Saturday', { cadence: 'weekdays' }, at(19, 23), false],
      ['custom days on a listed day', { cadence: 'custom', customDays: [3] }, at(16, 23), true],
      ['paused', { status: 'paused' }, at(16, 23), false],
    ];
    for (const [what, changes, now, due] of cases) {
      useCampaignStore.getState().clearAll();
      useCampaignStore.getState().addCampaign(campaign(changes));
      const api = campaignStoreApi();
      const active = api.activeCampaigns();
      expect(
        active.some((c) => api.isDue(c, now)),
        what,
      ).toBe(due);
    }
  });

  it('lifts the per-run numbers of the posting settings to where the runner reads them', () => {
    useCampaignStore.getState().addCampaign(campaign());
    expect(campaignStoreApi().activeCampaigns()[0]).toMatchObject({
      listingsPerSession: 2,
      photosPerPost: 3,
      timesPerListing: 1,
      delayBetweenPosts: 7,
      postingSettings: { descriptionSource: 'manual' },
    });
  });

  it("keeps other brokerages' listings out unless approved or overridden", () => {
    useListingsStore.setState({
      mlsListings: [
        listing('own', 'Desert Homes'),
        listing('other', 'Elsewhere Realty'),
        listing('ok', 'Far Away'),
      ],
    });
    useCampaignStore.getState().addCampaign(campaign());
    const base: Partial<CampaignSources> = {
      agentBrokerage: () => 'Desert Homes',
      approvedListingIds: (userId) => new Set(userId === 'u1' ? ['ok'] : []),
      overrideEnabled: () => false,
      ownBrokerageAllowed: () => true,
    };
    const ids = (sources: Partial<CampaignSources>, userId = 'u1') => {
      const api = campaignStoreApi({ ...base, ...sources });
      return api.eligibleListings(api.activeCampaigns()[0]!, userId).map((l) => l.id);
    };
    expect(ids({})).toEqual(['own', 'ok']);
    expect(ids({}, 'u2')).toEqual(['own']);
    expect(ids({ ownBrokerageAllowed: () => false })).toEqual(['ok']);
    expect(ids({ overrideEnabled: () => true })).toEqual(['own', 'other', 'ok']);
  });

  it('runs a due campaign and writes the run, the next run and the cooldown back to the store', async () => {
    useListingsStore.setState({
      mlsListings: [
        listing('L1', 'Desert Homes', 5),
        listing('L2', 'Desert Homes', 2),
        listing('L3', 'Desert Homes'),
      ],
    });
    useCampaignStore.getState().addCampaign(campaign());
    const store = campaignStoreApi({ agentBrokerage: () => 'Desert Homes', ownBrokerageAllowed: () => true });
    const batches: BatchArgs[] = [];
    let now = at(16, 23, 30);
    const deps: CampaignRunnerDeps = {
      store,
      engine: {
        ...storedPostingEngine(),
        runPostingBatch: async (args) => {
          batches.push(args);
          return {};
        },
      },
      runRecorded: (_kind, _payload, fn) => fn('mutation'),
      log: () => {},
      applyAiCopy: async () => {},
      ensureFreshToken: async () => 'token',
      readCompliance: () => ({}),
      storage: localStorage,
      now: () => now,
      newId: () => 'run-1',
    };

    await runDueCampaign({ userId: 'u1', accessToken: 't' }, deps);
    expect(batches).toHaveLength(1);
    expect(batches[0]!.listings.map((l) => [l.id, (l.photo_urls as string[]).length])).toEqual([
      ['L1', 3],
      ['L2', 2],
    ]);
    const saved = useCampaignStore.getState().getCampaign('c1')!;
    expect(saved.runs[0]).toMatchObject({ id: 'run-1', status: 'completed', listingsPosted: 2 });
    expect(saved.totalPostsMade).toBe(2);
    expect(saved.photoRoundTracking).toEqual({ L1: 1, L2: 1 });
    expect(Object.keys(saved.lastPostedAt ?? {})).toEqual(['L1', 'L2']);
    expect(saved.nextRunAt).toBe(at(17, 22).toISOString());

    // Later the same night it is not due again; the next night the cooldown leaves only L3.
    now = at(17, 1);
    await runDueCampaign({ userId: 'u1', accessToken: 't' }, deps);
    expect(batches).toHaveLength(1);
    now = at(17, 22, 5);
    localStorage.removeItem('tq_posted_today'); // the daily cap counts by the real clock's day
    await runDueCampaign({ userId: 'u1', accessToken: 't' }, deps);
    expect(batches.map((b) => b.listings.map((l) => l.id))).toEqual([['L1', 'L2'], ['L3']]);
  });
});
