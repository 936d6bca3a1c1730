import { beforeEach, describe, expect, it, vi, type Mock } from 'vitest';

import type { RecordedRunner } from '../outbox/recorded';
import {
  campaignSpacingMinutes,
  classifyCampaignError,
  runDueCampaign,
  type Campaign,
  type CampaignRunnerDeps,
  type CampaignStoreApi,
} from './campaignRunner';
import { storedPostingEngine, type BatchArgs } from './postingEngine';

const photos = (n: number) => Array.from({ length: n }, (_, i) => `p${i}`);

describe('campaign rules', () => {
  it('classifies failure texts, first match winning', () => {
    const cases: [string, string][] = [
      ['Rate-limited: too many posts', 'rateLimit'],
      ['HTTP 429', 'rateLimit'],
      ['Temporarily blocked from posting', 'rateLimit'],
      ['You are posting too fast, slow down', 'rateLimit'],
      ['Removed for Community Standards', 'fbPolicy'],
      ['Account restricted', 'fbPolicy'],
      ['spam-detection triggered', 'fbPolicy'],
      ['Session expired: login checkpoint', 'auth'],
      ['HTTP 403', 'auth'],
      ['Failed to fetch', 'network'],
      ['connect ECONNREFUSED', 'network'],
      ['Listing is missing a city', 'validation'],
      ['Something odd', 'unknown'],
    ];
    for (const [text, category] of cases) expect(classifyCampaignError(text), text).toBe(category);
  });

  it('spreads the window over the entries, never closer than 8 minutes or the configured delay', () => {
    expect(campaignSpacingMinutes(480, 12, 5)).toBe(40);
    expect(campaignSpacingMinutes(480, 1, 5)).toBe(5);
    expect(campaignSpacingMinutes(480, 100, 5)).toBe(8);
    expect(campaignSpacingMinutes(60, 3, 30)).toBe(30);
    expect(campaignSpacingMinutes(0, 5, 12)).toBe(12);
  });
});

describe('running a due campaign', () => {
  let batches: BatchArgs[];
  let store: { [K in keyof CampaignStoreApi]: Mock<CampaignStoreApi[K]> };
  let campaigns: Campaign[];

  function deps(run?: (args: BatchArgs) => Promise<unknown>): CampaignRunnerDeps {
    const runRecorded: RecordedRunner = (_k, _p, fn) => fn('id');
    return {
      store,
      engine: {
        ...storedPostingEngine(),
        runPostingBatch:
          run ??
          (async (args) => {
            batches.push(args);
            return {};
          }),
      },
      runRecorded,
      log: vi.fn(),
      applyAiCopy: vi.fn(async () => {}),
      ensureFreshToken: async () => 'fresh',
      readCompliance: () => ({}),
      storage: localStorage,
      now: () => new Date('2026-12-16T16:00:00Z'),
      newId: () => 'run-1',
    };
  }

  beforeEach(() => {
    localStorage.clear();
    batches = [];
    campaigns = [
      {
        id: 'c1',
        name: 'Weekdays',
        photosPerPost: 4,
        timesPerListing: 1,
        listingsPerSession: 3,
        delayBetweenPosts: 5,
        photoRoundTracking: { L1: 1 },
        postingSettings: { descriptionSource: 'manual', customDescription: 'Hi' },
      },
    ];
    store = {
      activeCampaigns: vi.fn<CampaignStoreApi['activeCampaigns']>(() => campaigns),
      isDue: vi.fn<CampaignStoreApi['isDue']>(() => true),
      eligibleListings: vi.fn<CampaignStoreApi['eligibleListings']>(() => [
        { id: 'L1', photo_urls: photos(10) },
        { id: 'L2', photo_urls: photos(3) },
      ]),
      nextRunAt: vi.fn<CampaignStoreApi['nextRunAt']>(() => '2026-12-17T16:00:00.000Z'),
      windowMinutes: vi.fn<CampaignStoreApi['windowMinutes']>(() => 480),
      appendRun: vi.fn<CampaignStoreApi['appendRun']>(),
      updateCampaign: vi.fn<CampaignStoreApi['updateCampaign']>(),
      recordFailure: vi.fn<CampaignStoreApi['recordFailure']>(),
      recordSuccess: vi.fn<CampaignStoreApi['recordSuccess']>(),
      lastPostedAt: vi.fn<CampaignStoreApi['lastPostedAt']>(() => ({})),
    };
  });

  it('posts the eligible listings with rotated photos and records the run', async () => {
    const d = deps();
    await runDueCampaign({ userId: 'u1', accessToken: 't' }, d);
    expect(batches).toHaveLength(1);
    const args = batches[0]!;
    expect(args.listings.map((l) => l.photo_urls)).toEqual([['p4', 'p5', 'p6', 'p7'], photos(3)]);
    expect(args).toMatchObject({
      access_token: 'fresh',
      custom_description: 'Hi',
      max_photos: 4,
      delay_between_posts: 240 * 60,
    });
    expect(store.appendRun).toHaveBeenCalledWith(
      'c1',
      expect.objectContaining({ status: 'completed', listingsPosted: 2 }),
    );
    expect(store.updateCampaign).toHaveBeenCalledWith('c1', {
      lastRunAt: '2026-12-16T16:00:00.000Z',
      nextRunAt: '2026-12-17T16:00:00.000Z',
      totalPostsMade: 2,
      photoRoundTracking: { L1: 2, L2: 1 },
    });
    expect(store.recordSuccess).toHaveBeenCalledTimes(2);
    expect(JSON.parse(localStorage.getItem('tq_posted_today')!)).toMatchObject({ count: 2 });
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
  });

  it('records the failure category when the batch throws', async () => {
    await runDueCampaign(
      { userId: 'u1', accessToken: 't' },
      deps(async () => {
        throw new Error('Too many requests (429)');
      }),
    );
    expect(store.recordFailure).toHaveBeenCalledWith('c1', 'rateLimit');
    expect(store.appendRun).toHaveBeenCalledWith(
      'c1',
      expect.objectContaining({ status: 'failed', listingsFailed: 2 }),
    );
    expect(store.recordSuccess).not.toHaveBeenCalled();
    expect(localStorage.getItem('tq_posted_today')).toBeNull();
  });

  it('skips at the daily cap, when switched off, and while the lock is held', async () => {
    localStorage.setItem('tq_posted_today', JSON.stringify({ date: new Date().toDateString(), count: 3 }));
    await runDueCampaign({ userId: 'u1', accessToken: 't' }, deps());
    expect(batches).toHaveLength(0);
    expect(store.updateCampaign).toHaveBeenCalledWith(
      'c1',
      expect.objectContaining({ nextRunAt: '2026-12-17T16:00:00.000Z' }),
    );

    localStorage.clear();
    localStorage.setItem('tq_settings_campaigns', '{"enabled":false}');
    await runDueCampaign({ userId: 'u1', accessToken: 't' }, deps());
    localStorage.clear();
    localStorage.setItem('tq_posting_lock', '{"type":"manual"}');
    await runDueCampaign({ userId: 'u1', accessToken: 't' }, deps());
    expect(batches).toHaveLength(0);
  });
});
