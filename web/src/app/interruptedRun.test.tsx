// A posting run cut short by the program's end, at each moment of a batch: the run is abandoned where
// it stands (a post the extension never answers, a wait that never ends), then the program starts
// again over the same stored data with a new page load. Real engine, lock, history and runners; only
// the shell is fake, and it answers a post as the program does.
import { render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { PostingHistoryModal } from '../features/posting/PostingHistoryModal';
import { UNVERIFIED_NOTE } from '../shared/background/openHousePosts';
import type { FakeShell } from '../test/fakeShell';

type Json = Record<string, unknown>;
/** How the program answers one post; "hang" is a post the extension took and never answered. */
type Answer = 'posted' | 'failed' | 'unverified' | 'hang';

const PROGRAM_ERRORS = {
  failed: 'composer_post_incomplete: stage=photos Photo upload stalled',
  unverified: 'composer_post_unverified: The composer closed before Facebook confirmed the post',
};

const LISTINGS = [
  { id: 'a', address: '1 Elm St', city: 'Mesa', photo_urls: ['p1'] },
  { id: 'b', address: '2 Oak Ave', city: 'Mesa', photo_urls: ['p2'] },
];
const ADDRESSES = { a: '1 Elm St, Mesa', b: '2 Oak Ave, Mesa' };

interface Program {
  shell: FakeShell;
  lock: typeof import('../shared/posting/lock');
  engine: typeof import('../shared/posting/engine');
  tasks: typeof import('../test/backgroundTasks');
  outbox: typeof import('../shared/outbox/outbox');
}

/** One start of the program: fresh modules (a new page load id) over whatever storage holds. */
async function startProgram(answers: Record<string, Answer[]> = {}): Promise<Program> {
  // The program before this one is gone, and with it every timer it had set.
  vi.clearAllTimers();
  vi.resetModules();
  const { FakeShell, PENDING } = await import('../test/fakeShell');
  const { addFakeStore } = await import('../test/fakeStore');
  const { setShellForTests } = await import('../shared/ipc/shell');
  const { resetLanesForTests } = await import('../shared/ipc/lanes');
  const { installPostingEngine } = await import('./postingWiring');
  let n = 0;
  const shell = new FakeShell()
    .on('plugin:log|log', null)
    .on('post_one_listing_via_extension', (args: Json | undefined) => {
      const id = String(((args?.params as Json).listing as Json).id);
      const answer = answers[id]?.shift() ?? 'posted';
      if (answer === 'hang') return PENDING;
      if (answer !== 'posted') throw PROGRAM_ERRORS[answer];
      n += 1;
      return {
        listing_id: `9100${n}`,
        facebook_post_url: `https://www.facebook.com/marketplace/item/9100${n}/`,
        photo_ids: [`ph${n}`],
        posted_at_ms: Date.now(),
      };
    });
  addFakeStore(shell);
  setShellForTests(shell);
  resetLanesForTests();
  installPostingEngine();
  return {
    shell,
    lock: await import('../shared/posting/lock'),
    engine: await import('../shared/posting/engine'),
    tasks: await import('../test/backgroundTasks'),
    outbox: await import('../shared/outbox/outbox'),
  };
}

const history = () => JSON.parse(localStorage.getItem('tq_posting_history') ?? '[]') as Json[];
const statuses = () =>
  ((history()[0]?.listings ?? []) as { id: string; status: string }[]).map((l) => `${l.id}:${l.status}`);
const postedIds = (p: Program) =>
  p.shell.callsOf('post_one_listing_via_extension').map((c) => ((c.args?.params as Json).listing as Json).id);

/** Takes the lock and starts the batch the way the Posting page does; the run is never awaited. */
function startManualRun(p: Program, delaySeconds: number, batch = true): void {
  const ownerId = p.lock.newLockOwnerId();
  p.lock.acquirePostingLock({
    type: 'manual',
    startedAt: new Date().toISOString(),
    ownerId,
    totalPosts: LISTINGS.length,
    listingAddresses: ADDRESSES,
  });
  if (!batch) return;
  void p.engine
    .runPostingBatch({
      access_token: 'tok',
      user_id: 'u1',
      listings: LISTINGS,
      delay_between_posts: delaySeconds,
    })
    .finally(() => p.lock.releasePostingLock(ownerId));
}

beforeEach(() => {
  // Fake timers hold a wait between posts where it is, as the end of the program would.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  localStorage.clear();
  for (const level of ['info', 'warn', 'error'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a manual run cut short by the end of the program', () => {
  it.each<{
    moment: string;
    answers: Record<string, Answer[]>;
    delay: number;
    batch: boolean;
    /** What the record says while the run stands there. */
    running: string[];
    /** What it says after the restart. */
    after: string[];
    toCheck: number;
    retryable: string[];
    runState: string;
    /** Today's post count after the restart: what went out, or may have. */
    counted: number;
  }>([
    {
      moment: 'before the first post',
      answers: {},
      delay: 0,
      batch: false,
      running: [],
      after: [],
      toCheck: 0,
      retryable: [],
      runState: '',
      counted: 0,
    },
    {
      moment: 'during the first post',
      answers: { a: ['hang'] },
      delay: 0,
      batch: true,
      running: ['a:posting', 'b:pending'],
      after: ['a:needs_review', 'b:cancelled'],
      toCheck: 1,
      retryable: ['b'],
      runState: 'interrupted',
      counted: 1,
    },
    {
      moment: 'between two posts',
      answers: {},
      delay: 60,
      batch: true,
      running: ['a:success', 'b:pending'],
      after: ['a:success', 'b:cancelled'],
      toCheck: 0,
      retryable: ['b'],
      runState: 'interrupted',
      counted: 1,
    },
    {
      moment: 'during the second post, after a failed first',
      answers: { a: ['failed'], b: ['hang'] },
      delay: 0,
      batch: true,
      running: ['a:failed', 'b:posting'],
      after: ['a:failed', 'b:needs_review'],
      toCheck: 1,
      retryable: ['a'],
      runState: 'interrupted',
      counted: 1,
    },
    {
      moment: 'after the last post, before the lock went',
      answers: { b: ['unverified'] },
      delay: 0,
      batch: true,
      running: ['a:success', 'b:needs_review'],
      after: ['a:success', 'b:needs_review'],
      toCheck: 1,
      retryable: [],
      runState: 'finished',
      counted: 0,
    },
  ])('$moment', async (row) => {
    const first = await startProgram(row.answers);
    if (row.moment.startsWith('after the last')) {
      // The run has ended; only its lock is still held when the program goes.
      startManualRun(first, row.delay, false);
      await first.engine.runPostingBatch({ access_token: 'tok', user_id: 'u1', listings: LISTINGS });
    } else {
      startManualRun(first, row.delay, row.batch);
    }
    await expect.poll(statuses).toEqual(row.running);
    expect(localStorage.getItem('tq_posting_lock')).not.toBeNull();
    const before = history()[0];

    const second = await startProgram();
    await expect.poll(statuses).toEqual(row.after);
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
    expect(second.lock.isPostingLocked()).toBe(false);
    const entry = history()[0] ?? {};
    expect(history()).toHaveLength(row.after.length > 0 ? 1 : 0);
    if (row.after.length > 0) {
      expect(entry).toMatchObject({ retryableIds: row.retryable, run: { state: row.runState } });
      expect(entry.reviewCount ?? 0).toBe(row.toCheck);
    }
    // A finished run's record reads the same after the restart.
    if (row.runState === 'finished') expect(entry).toEqual(before);
    // Nothing posts again by itself, and the abandoned post stays the only one sent.
    expect(postedIds(second)).toEqual([]);
    const { postsToday } = await import('../shared/posting/quota');
    expect(postsToday()).toBe(row.counted);
  });

  it('shows the cut-short run in Posting History with its post to check and no retry of it', async () => {
    const first = await startProgram({ a: ['hang'] });
    startManualRun(first, 0);
    await expect.poll(statuses).toEqual(['a:posting', 'b:pending']);
    await startProgram();
    // The dialog's waits run on real timers; the abandoned post needs none.
    vi.useRealTimers();
    render(
      <MemoryRouter>
        <PostingHistoryModal isOpen onClose={() => {}} />
      </MemoryRouter>,
    );
    expect(await screen.findByText('1 to check')).toBeInTheDocument();
    expect(screen.getByText('Interrupted')).toBeInTheDocument();
    const retry = screen.getByRole('button', { name: 'Retry 1 listing(s)' });
    expect(within(retry.closest('li')!).getByText('1 skipped')).toBeInTheDocument();
  });

  it('leaves a run of this page load that still holds its lock running', async () => {
    const p = await startProgram({ a: ['hang'] });
    startManualRun(p, 0);
    await expect.poll(statuses).toEqual(['a:posting', 'b:pending']);
    const { closeInterruptedRuns } = await import('../shared/posting/runRecord');
    expect(closeInterruptedRuns()).toEqual([]);
    expect(statuses()).toEqual(['a:posting', 'b:pending']);
    expect(history()[0]).toMatchObject({ retryableIds: [], run: { state: 'running' } });
  });
});

describe('a scheduled post whose run was cut short', () => {
  const scheduled = (extra: Json = {}) => ({
    id: 'p1',
    status: 'pending',
    scheduledFor: new Date(Date.now() - 60_000).toISOString(),
    scheduledEndTime: new Date(Date.now() + 12 * 3600_000).toISOString(),
    listings: LISTINGS,
    listingCount: 2,
    postSettings: { descriptionSource: 'manual', customDescription: 'Hello', photoCount: 10 },
    ...extra,
  });
  const stored = () => JSON.parse(localStorage.getItem('tq_scheduled_posts') ?? '[]') as Json[];

  /** The scheduler of this program start; with `endsAfterBatch` the program goes once its batch ends. */
  async function runScheduler(p: Program, endsAfterBatch = false): Promise<void> {
    const ledger = new p.outbox.Outbox({
      store: (await import('../shared/ipc/plugins')).keyValueStore(p.outbox.OUTBOX_FILE),
    });
    const tasks = p.tasks.startedBackgroundTasks((kind, payload, run) =>
      ledger.runRecorded(kind, payload, (id) =>
        endsAfterBatch ? run(id).then(() => new Promise<never>(() => {})) : run(id),
      ),
    );
    void tasks.runDueScheduledPosts();
  }

  it.each<{
    moment: string;
    answers: Record<string, Answer[]>;
    settings?: Json;
    endsAfterBatch?: boolean;
    running: string[];
    runState: string;
    expected: Json;
  }>([
    {
      moment: 'during the first post',
      answers: { a: ['hang'] },
      running: ['a:posting', 'b:pending'],
      runState: 'interrupted',
      // The post never reached was never sent and goes again; the one in flight is to check.
      expected: { status: 'pending', retryCount: 1, retryListingIds: ['b'], needsReviewIds: ['a'] },
    },
    {
      moment: 'between two posts',
      answers: {},
      settings: { delayBetweenPosts: 60 },
      running: ['a:success', 'b:pending'],
      runState: 'interrupted',
      expected: { status: 'pending', retryCount: 1, retryListingIds: ['b'] },
    },
    {
      moment: 'during the second post, after a failed first',
      answers: { a: ['failed'], b: ['hang'] },
      running: ['a:failed', 'b:posting'],
      runState: 'interrupted',
      expected: { status: 'pending', retryCount: 1, retryListingIds: ['a'], needsReviewIds: ['b'] },
    },
    {
      moment: 'after the last post, before the runner settled the entry',
      answers: { b: ['unverified'] },
      endsAfterBatch: true,
      running: ['a:success', 'b:needs_review'],
      runState: 'finished',
      expected: { status: 'needs_review', needsReviewIds: ['b'] },
    },
  ])('$moment', async ({ answers, settings, endsAfterBatch, running, runState, expected }) => {
    const entry = scheduled();
    entry.postSettings = { ...entry.postSettings, ...settings };
    localStorage.setItem('tq_scheduled_posts', JSON.stringify([entry]));
    const first = await startProgram(answers);
    await runScheduler(first, endsAfterBatch);
    await expect.poll(statuses).toEqual(running);
    expect(stored()[0]).toMatchObject({ status: 'in_progress' });
    const sent = postedIds(first).length;

    const second = await startProgram();
    await runScheduler(second);
    await expect.poll(() => stored()[0]).toMatchObject(expected);
    if (!('needsReviewIds' in expected)) expect(stored()[0]?.needsReviewIds).toBeUndefined();
    expect(history()[0]).toMatchObject({ run: { state: runState, source: 'scheduled' } });
    // What may be live is never posted again by itself.
    expect(postedIds(second)).toEqual([]);
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
    // Today's count holds every post that went out or may have, once.
    const { postsToday } = await import('../shared/posting/quota');
    expect(postsToday()).toBe(sent - running.filter((r) => r.endsWith(':failed')).length);
  });

  it('runs again when the program ended before its batch began', async () => {
    localStorage.setItem(
      'tq_scheduled_posts',
      JSON.stringify([scheduled({ status: 'in_progress', runRecordId: 'never-written' })]),
    );
    const p = await startProgram();
    await runScheduler(p);
    await expect.poll(() => postedIds(p)).toEqual(['a', 'b']);
    await expect.poll(() => stored()[0]?.status).toBe('completed');
  });

  it('leaves an entry in progress from before runs kept records as it is', async () => {
    localStorage.setItem('tq_scheduled_posts', JSON.stringify([scheduled({ status: 'in_progress' })]));
    const p = await startProgram();
    await runScheduler(p);
    await vi.advanceTimersByTimeAsync(0);
    expect(stored()[0]).toMatchObject({ status: 'in_progress' });
    expect(postedIds(p)).toEqual([]);
  });
});

describe('a campaign whose run was cut short', () => {
  const mls = (id: string) => ({ id, brokerage: 'Desert Homes', address: `${id} Oak`, photo_urls: ['p1'] });

  /** The due campaign runner of this program start, over its own campaign and listings stores. */
  async function runCampaigns(p: Program): Promise<{ done: Promise<void>; campaign: () => Json }> {
    const { useCampaignStore } = await import('../shared/campaigns/campaignStore');
    const { useListingsStore } = await import('../shared/stores/listingsStore');
    const { campaignStoreApi } = await import('./campaignWiring');
    const { runDueCampaign } = await import('../shared/background/campaignRunner');
    const { backgroundPostingEngine } = await import('../shared/background/postingEngine');
    const ledger = new p.outbox.Outbox({
      store: (await import('../shared/ipc/plugins')).keyValueStore(p.outbox.OUTBOX_FILE),
    });
    useListingsStore.setState({ mlsListings: [mls('L1'), mls('L2')] as never });
    const done = runDueCampaign(
      { userId: 'u1', accessToken: 'tok' },
      {
        store: campaignStoreApi({ agentBrokerage: () => 'Desert Homes', ownBrokerageAllowed: () => true }),
        engine: backgroundPostingEngine(),
        runRecorded: (...args) => ledger.runRecorded(...args),
        log: () => {},
        applyAiCopy: async () => {},
        ensureFreshToken: async () => null,
        readCompliance: () => ({}),
        storage: localStorage,
        now: () => new Date(),
        newId: () => 'run-1',
      },
    );
    return { done, campaign: () => useCampaignStore.getState().campaigns[0] as unknown as Json };
  }

  it('books what the run did and keeps the post in flight from being posted again', async () => {
    const now = new Date();
    const start = (now.getHours() * 60 + now.getMinutes() + 1439) % 1440;
    const { campaignRecord } = await import('../test/campaigns');
    const { postingDefaults } = await import('../shared/campaigns/campaign');
    const first = await startProgram({ L2: ['hang'] });
    const { useCampaignStore } = await import('../shared/campaigns/campaignStore');
    useCampaignStore.getState().addCampaign(
      campaignRecord({
        // An hour from a minute ago: two posts half an hour apart.
        window: { startHour: start, endHour: (start + 60) % 1440 },
        postingSettings: { ...postingDefaults(), listingsPerSession: 2, descriptionSource: 'manual' },
      }),
    );
    // The shortest jittered wait (25.5 min), so the test stands inside the second post, before the
    // page's own time limit on it.
    vi.spyOn(Math, 'random').mockReturnValue(0.001);
    void (await runCampaigns(first)).done;
    await vi.advanceTimersByTimeAsync(26 * 60_000);
    expect(statuses()).toEqual(['L1:success', 'L2:posting']);
    expect(postedIds(first)).toEqual(['L1', 'L2']);

    const second = await startProgram();
    const { done, campaign } = await runCampaigns(second);
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    await done;
    expect(statuses()).toEqual(['L1:success', 'L2:needs_review']);
    expect(campaign()).toMatchObject({
      totalPostsMade: 1,
      runs: [{ status: 'completed', listingsPosted: 1, listingsFailed: 0, runRecordId: history()[0]!.id }],
    });
    expect((campaign().lastPostedAt as Json).L2).toBeDefined();
    // Neither the post that may be live nor the one that went out is posted again by itself.
    expect(postedIds(second)).toEqual([]);
    // Booked once, however often the runner looks again.
    void (await runCampaigns(second)).done;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(campaign().runs).toHaveLength(1);
  });
});

describe('an open-house post whose run was cut short', () => {
  const HOUSE = {
    id: 'H1',
    listing_id: 'L1',
    listing_address: '1 Elm',
    status: 'active',
    posts_published: 0,
  };

  /** The open-house check of this program start against the backend's rows. */
  async function checkOpenHouses(
    p: Program,
    posts: Json[],
    endsAfterBatch = false,
  ): Promise<{ method: string; path: string }[]> {
    const { openHouseBackend } = await import('../test/openHouseBackend');
    const { runDueOpenHousePosts } = await import('../shared/background/openHousePosts');
    const { backgroundPostingEngine } = await import('../shared/background/postingEngine');
    const ledger = new p.outbox.Outbox({
      store: (await import('../shared/ipc/plugins')).keyValueStore(p.outbox.OUTBOX_FILE),
    });
    const api = openHouseBackend(posts, [{ ...HOUSE }]);
    const run = runDueOpenHousePosts(
      { userId: 'u1', accessToken: 'tok' },
      { running: false, missing: false },
      {
        // The test stands past the stuck-post reset's threshold: the backend queues a "posting" row again.
        fetch: async (url, init) => {
          if (url.endsWith('/rpc/reset_stuck_open_house_posts'))
            for (const row of posts) if (row.status === 'posting') row.status = 'queued';
          return api.fetch(url, init);
        },
        projectUrl: () => 'https://project.example',
        anonKey: async () => 'anon',
        listings: () => [{ id: 'L1', address: '1 Elm', city: 'Mesa', photo_urls: ['p1'] }],
        agentProfile: () => ({ firstName: 'Jane' }),
        destination: () => 'https://book.example/jane',
        engine: backgroundPostingEngine(),
        runRecorded: (kind, payload, run) =>
          ledger.runRecorded(kind, payload, (id) =>
            endsAfterBatch ? run(id).then(() => new Promise<never>(() => {})) : run(id),
          ),
        log: () => {},
        storage: localStorage,
        now: () => new Date(),
      },
    );
    await vi.advanceTimersByTimeAsync(0);
    void run;
    return api.requests;
  }

  it.each<{
    moment: string;
    answer: Answer;
    endsAfterBatch?: boolean;
    running: string;
    backend: Json;
    counted: number;
  }>([
    {
      moment: 'during the post',
      answer: 'hang',
      running: 'L1:posting',
      backend: { status: 'failed', error_message: UNVERIFIED_NOTE },
      counted: 1,
    },
    {
      moment: 'after the post went out, before the runner wrote it back',
      answer: 'posted',
      endsAfterBatch: true,
      running: 'L1:success',
      backend: { status: 'posted' },
      counted: 1,
    },
    {
      moment: 'after a failed post, before the runner wrote it back',
      answer: 'failed',
      endsAfterBatch: true,
      running: 'L1:failed',
      backend: { status: 'failed' },
      counted: 0,
    },
  ])('writes the post back instead of letting it be queued again: $moment', async (row) => {
    const posts: Json[] = [{ id: 'P1', open_house_id: 'H1', status: 'queued', caption_body: 'Sunday!' }];
    const first = await startProgram({ L1: [row.answer] });
    await checkOpenHouses(first, posts, row.endsAfterBatch);
    await expect.poll(statuses).toEqual([row.running]);
    expect(posts[0]).toMatchObject({ status: 'posting' });

    const second = await startProgram();
    await checkOpenHouses(second, posts);
    await expect.poll(() => posts[0]).toMatchObject(row.backend);
    expect(postedIds(second)).toEqual([]);
    expect(history()[0]).toMatchObject({ run: { source: 'open_house', settled: true } });
    const { postsToday } = await import('../shared/posting/quota');
    expect(postsToday()).toBe(row.counted);
    // Written back once: the next check leaves the row alone.
    const again = await checkOpenHouses(second, posts);
    await expect.poll(() => again.length).toBeGreaterThan(0);
    expect(again.filter((r) => r.path.includes('status=eq.posting'))).toEqual([]);
    expect(postedIds(second)).toEqual([]);
    expect(postsToday()).toBe(row.counted);
  });
});
