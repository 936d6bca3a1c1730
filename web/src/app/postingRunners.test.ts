// The background runners through the real posting engine, lock, quota, outbox and campaign store; only
// the shell is fake, and it answers a post the way the program does: the posted listing's record, or
// the program's error text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { runDueCampaign } from '../shared/background/campaignRunner';
import { runDueOpenHousePosts, UNVERIFIED_NOTE } from '../shared/background/openHousePosts';
import { backgroundPostingEngine } from '../shared/background/postingEngine';
import { postingDefaults, type PostingCampaign } from '../shared/campaigns/campaign';
import { useCampaignStore } from '../shared/campaigns/campaignStore';
import { resetLanesForTests } from '../shared/ipc/lanes';
import { keyValueStore } from '../shared/ipc/plugins';
import { setShellForTests } from '../shared/ipc/shell';
import type { ListingRecord } from '../shared/listings/types';
import { Outbox, OUTBOX_FILE } from '../shared/outbox/outbox';
import type { RecordedRunner } from '../shared/outbox/recorded';
import { postsToday } from '../shared/posting/quota';
import { useListingsStore } from '../shared/stores/listingsStore';
import { startedBackgroundTasks } from '../test/backgroundTasks';
import { campaignRecord } from '../test/campaigns';
import { FakeShell } from '../test/fakeShell';
import { addFakeStore } from '../test/fakeStore';
import { openHouseBackend } from '../test/openHouseBackend';
import { campaignStoreApi } from './campaignWiring';
import { installPostingEngine } from './postingWiring';

type Json = Record<string, unknown>;
type Answer = 'posted' | 'failed' | 'unverified' | 'signedOut' | 'rateLimited';

// What `post_one_listing_via_extension` answers: the posted listing, or one of its error texts.
const PROGRAM_ERRORS: Record<Exclude<Answer, 'posted'>, string> = {
  failed: 'composer_post_incomplete: stage=photos Photo upload stalled',
  unverified: 'composer_post_unverified: The composer closed before Facebook confirmed the post',
  signedOut: 'composer_post_incomplete: stage=login Facebook asked to log in again (checkpoint)',
  rateLimited: 'composer_post_incomplete: stage=submit You are posting too fast. Slow down',
};

const NOW = new Date(2026, 11, 16, 9, 0, 0);
const SESSION = { userId: 'u1', accessToken: 'tok' };

let shell: FakeShell;
let answers: Record<string, Answer[]>;
let runRecorded: RecordedRunner;

const posted = () =>
  shell.callsOf('post_one_listing_via_extension').map((c) => ((c.args?.params as Json).listing as Json).id);
const lock = () => localStorage.getItem('tq_posting_lock');

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  localStorage.clear();
  answers = {};
  let n = 0;
  shell = new FakeShell()
    .on('plugin:log|log', null)
    .on('post_one_listing_via_extension', (args: Json | undefined) => {
      const id = String(((args?.params as Json).listing as Json).id);
      const answer = answers[id]?.shift() ?? 'posted';
      if (answer !== 'posted') throw PROGRAM_ERRORS[answer];
      n += 1;
      return { listing_id: `9100${n}`, photo_ids: [`ph${n}`], posted_at_ms: Date.now() };
    });
  addFakeStore(shell);
  setShellForTests(shell);
  resetLanesForTests();
  installPostingEngine();
  const outbox = new Outbox({ store: keyValueStore(OUTBOX_FILE) });
  runRecorded = (kind, payload, run, options) => outbox.runRecorded(kind, payload, run, options);
  for (const level of ['info', 'warn', 'error'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  setShellForTests(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('scheduled posts read what the batch did', () => {
  const listing = (id: string) => ({ id, address: `${id} Elm St`, city: 'Mesa', photo_urls: ['p1'] });
  const entry = (extra: Json = {}) => ({
    id: 'p1',
    status: 'pending',
    scheduledFor: '2026-12-16T09:00:00',
    scheduledEndTime: '2026-12-16T21:00:00',
    listings: [listing('a'), listing('b')],
    listingCount: 2,
    postSettings: { descriptionSource: 'manual', customDescription: 'Hello', photoCount: 10 },
    ...extra,
  });
  const stored = () => JSON.parse(localStorage.getItem('tq_scheduled_posts') ?? '[]') as Json[];

  const tasks = () => startedBackgroundTasks((...args) => runRecorded(...args), 'next-1');

  it.each<[string, Record<string, Answer[]>, Json, number]>([
    [
      'every listing failed',
      { a: ['failed'], b: ['failed'] },
      { status: 'pending', retryCount: 1, retryListingIds: ['a', 'b'] },
      0,
    ],
    ['one of two failed', { b: ['failed'] }, { status: 'pending', retryCount: 1, retryListingIds: ['b'] }, 1],
    ['one may be live', { b: ['unverified'] }, { status: 'needs_review', needsReviewIds: ['b'] }, 2],
    ['one failed, one may be live', { a: ['failed'], b: ['unverified'] }, { status: 'pending' }, 1],
    ['both posted', {}, { status: 'completed' }, 2],
  ])('%s', async (_name, given, expected, today) => {
    answers = given;
    localStorage.setItem('tq_scheduled_posts', JSON.stringify([entry()]));
    const t = tasks();
    await t.runDueScheduledPosts();
    t.stop();
    const [post] = stored();
    expect(post).toMatchObject(expected);
    if (expected.status === 'pending')
      expect(Date.parse(String(post!.scheduledFor))).toBe(NOW.getTime() + 5 * 60_000);
    // What may be live is kept from a blind repost.
    if (given.b?.[0] === 'unverified') expect(post!.retryListingIds ?? []).not.toContain('b');
    expect(postsToday()).toBe(today);
    expect(lock()).toBeNull();
  });

  it('a retry posts only what failed and, once it succeeds, repeats the entry at its chosen slot', async () => {
    answers = { b: ['failed'] };
    localStorage.setItem('tq_scheduled_posts', JSON.stringify([entry({ repeat: 'daily' })]));
    const t = tasks();
    await t.runDueScheduledPosts();
    vi.setSystemTime(NOW.getTime() + 5 * 60_000);
    await t.runDueScheduledPosts();
    t.stop();
    expect(posted()).toEqual(['a', 'b', 'b']);
    const [next, done] = stored();
    expect(done).toMatchObject({ id: 'p1', status: 'completed', retryCount: 1 });
    expect(next).toMatchObject({
      id: 'next-1',
      status: 'pending',
      retryCount: 0,
      scheduledFor: '2026-12-17T09:00:00',
      scheduledEndTime: '2026-12-17T21:00:00',
    });
    expect(next!.listings).toHaveLength(2);
    expect(next).not.toHaveProperty('retryListingIds');
    expect(next).not.toHaveProperty('repeatFrom');
    expect(postsToday()).toBe(2);
  });
});

describe('campaigns read what the batch did', () => {
  const mls = (id: string): ListingRecord =>
    ({ id, brokerage: 'Desert Homes', address: `${id} Oak`, photo_urls: ['p1', 'p2'] }) as ListingRecord;

  beforeEach(() => {
    useCampaignStore.getState().clearAll();
    useListingsStore.setState({ mlsListings: [mls('L1'), mls('L2')] });
  });

  const run = async (changes: Partial<PostingCampaign> = {}) => {
    useCampaignStore.getState().addCampaign(
      campaignRecord({
        // 09:00 to 10:00: two posts half an hour apart.
        window: { startHour: 540, endHour: 600 },
        postingSettings: { ...postingDefaults(), listingsPerSession: 2, descriptionSource: 'manual' },
        ...changes,
      }),
    );
    const done = runDueCampaign(SESSION, {
      store: campaignStoreApi({ agentBrokerage: () => 'Desert Homes', ownBrokerageAllowed: () => true }),
      engine: backgroundPostingEngine(),
      runRecorded: (...args) => runRecorded(...args),
      log: () => {},
      applyAiCopy: async () => {},
      ensureFreshToken: async () => null,
      readCompliance: () => ({}),
      storage: localStorage,
      now: () => new Date(),
      newId: () => 'run-1',
    });
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    await done;
  };

  it.each<[string, Record<string, Answer[]>, Partial<PostingCampaign>, Json, Json, string[], number]>([
    [
      'both posted',
      {},
      {},
      { status: 'completed', listingsPosted: 2, listingsFailed: 0 },
      { status: 'active', consecutiveFailures: 0, totalPostsMade: 2 },
      ['L1', 'L2'],
      2,
    ],
    [
      'both failed',
      { L1: ['failed'], L2: ['failed'] },
      {},
      { status: 'failed', listingsPosted: 0, listingsFailed: 2 },
      { status: 'active', consecutiveFailures: 1, lastFailureCategory: 'unknown', totalPostsMade: 0 },
      [],
      0,
    ],
    [
      'signed out after one post',
      { L2: ['signedOut'] },
      {},
      { status: 'completed', listingsPosted: 1, listingsFailed: 1 },
      {
        status: 'paused',
        pausedReason: 'Auto-paused: Facebook session lost. Sign in again in the extension to resume.',
      },
      ['L1'],
      1,
    ],
    [
      'rate-limited a second time in a row',
      { L1: ['rateLimited'], L2: ['rateLimited'] },
      { consecutiveFailures: 1, lastFailureCategory: 'rateLimit' },
      { status: 'failed', listingsPosted: 0 },
      { status: 'paused', consecutiveFailures: 2, lastFailureCategory: 'rateLimit' },
      [],
      0,
    ],
    [
      'one may be live',
      { L1: ['unverified'] },
      {},
      { status: 'completed', listingsPosted: 1, listingsFailed: 0 },
      { status: 'active', totalPostsMade: 1 },
      ['L1', 'L2'],
      2,
    ],
  ])('%s', async (_name, given, start, expectedRun, expectedCampaign, cooling, today) => {
    answers = given;
    await run(start);
    const saved = useCampaignStore.getState().getCampaign('c1')!;
    expect(saved.runs[0]).toMatchObject(expectedRun);
    expect(saved).toMatchObject(expectedCampaign);
    expect(Object.keys(saved.lastPostedAt ?? {}).sort()).toEqual(cooling);
    expect(postsToday()).toBe(today);
    expect(lock()).toBeNull();
  });
});

describe('open-house posts read what the batch did and who won the claim', () => {
  const house = {
    id: 'H1',
    listing_id: 'L1',
    listing_address: '1 Elm',
    status: 'scheduled',
    posts_published: 0,
  };
  const queued = () => ({ id: 'P1', open_house_id: 'H1', status: 'queued', caption_body: 'Sunday!' });

  async function runOnce(answer: Answer, claimedElsewhere = false) {
    answers = { L1: [answer] };
    const posts = [queued()];
    const api = openHouseBackend(posts, [{ ...house }], {}, () => {
      if (claimedElsewhere) posts[0]!.status = 'posting';
    });
    await runDueOpenHousePosts(
      SESSION,
      { running: false, missing: false },
      {
        fetch: api.fetch,
        projectUrl: () => 'https://project.example',
        anonKey: async () => 'anon',
        listings: () => [{ id: 'L1', address: '1 Elm', city: 'Mesa', photo_urls: ['p1'] }],
        agentProfile: () => ({ firstName: 'Jane' }),
        destination: () => 'https://book.example/jane',
        engine: backgroundPostingEngine(),
        runRecorded: (...args) => runRecorded(...args),
        log: () => {},
        storage: localStorage,
        now: () => new Date(),
      },
    );
    return posts[0]!;
  }

  it.each<[string, Answer, boolean, Json, number, number]>([
    ['posted', 'posted', false, { status: 'posted' }, 1, 1],
    ['failed', 'failed', false, { status: 'failed', error_message: PROGRAM_ERRORS.failed }, 0, 1],
    ['may be live', 'unverified', false, { status: 'failed', error_message: UNVERIFIED_NOTE }, 1, 1],
    ['claimed by another install first', 'posted', true, { status: 'posting' }, 0, 0],
  ])('%s', async (_name, answer, claimedElsewhere, expected, today, posts) => {
    const row = await runOnce(answer, claimedElsewhere);
    expect(row).toMatchObject(expected);
    expect(postsToday()).toBe(today);
    expect(posted()).toHaveLength(posts);
    expect(lock()).toBeNull();
  });
});
