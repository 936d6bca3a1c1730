import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { OutboxDeadLetterError, type RecordedRunner } from '../outbox/recorded';
import { BackgroundTasks, type BackgroundApi, type BackgroundDeps } from './backgroundTasks';
import { storedPostingEngine, type BatchArgs, type PostingEngine } from './postingEngine';
import { planRunList, shiftLocalDate } from './scheduleRules';

type Json = Record<string, unknown>;
type Listener = (payload: unknown) => void;

const NOW = new Date(2026, 11, 16, 9, 0, 0);
const stored = (key: string) => JSON.parse(localStorage.getItem(key) ?? 'null') as Json[];
const photos = (n: number) => Array.from({ length: n }, (_, i) => `p${i}`);

function harness(overrides: Partial<BackgroundDeps> = {}) {
  const listeners = new Map<string, Listener>();
  const sub = (name: string) =>
    vi.fn(async (cb: Listener) => {
      listeners.set(name, cb);
      return () => listeners.delete(name);
    });
  const api: BackgroundApi = {
    getExtensionStatus: vi.fn(async () => ({ connected: true })),
    sendAuthToExtension: vi.fn(async () => null),
    fetchFacebookListings: vi.fn(async () => []),
    renewFacebookListing: vi.fn(async () => ({ success: true })),
    generateAiCopyLocalNative: vi.fn(async () => ({ text: '  Fresh copy  ' })),
    onCheckScheduledPosts: sub('check-scheduled-posts'),
    onBridgeState: sub('bridge-state'),
    onExtensionRequestAuth: sub('extension-request-auth'),
    onOpenListingFromExtension: sub('open-listing-from-extension'),
    onMessageThreadContext: sub('message-thread-context'),
  };
  const batches: BatchArgs[] = [];
  const runBatch = vi.fn(async (args: BatchArgs) => {
    batches.push(structuredClone(args));
    return { succeeded: args.listings.length };
  });
  const engine: PostingEngine = { ...storedPostingEngine(), runPostingBatch: runBatch };
  const recorded: { kind: string; payload: Json }[] = [];
  const runRecorded: RecordedRunner = (kind, payload, run) => {
    recorded.push({ kind, payload });
    return run('mutation-id');
  };
  const log = vi.fn();
  const navigate = vi.fn();
  let n = 0;
  const deps: BackgroundDeps = {
    api,
    engine: () => engine,
    runRecorded,
    log,
    navigate,
    ensureFreshToken: async () => 'fresh-token',
    readCompliance: () => ({ complianceFooterEnabled: true }),
    storage: localStorage,
    now: () => new Date(),
    newId: () => `new-${++n}`,
    ...overrides,
  };
  const tasks = new BackgroundTasks(deps);
  return { tasks, api, engine, runBatch, batches, recorded, log, navigate, listeners };
}

function schedule(posts: Json[]) {
  localStorage.setItem('tq_scheduled_posts', JSON.stringify(posts));
}

const duePost = (extra: Json = {}): Json => ({
  id: 'p1',
  status: 'pending',
  scheduledFor: '2026-12-16T09:00:00',
  scheduledEndTime: '2026-12-16T21:00:00',
  listings: [{ id: 'L1', address: '1 Elm', photo_urls: photos(10) }],
  listingCount: 1,
  postSettings: {
    descriptionSource: 'manual',
    customDescription: 'Hello',
    photoCount: 10,
    timesPerListing: 1,
  },
  ...extra,
});

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('run list and repeat dates', () => {
  it('rotates photos per round and wraps at the photo count', () => {
    const list = planRunList([{ id: 'a', photo_urls: photos(10) }, { id: 'b' }], 3, 4);
    expect(list.map((l) => [l.id, l._roundNumber, l._photoOffset, l._allowRepost])).toEqual([
      ['a', 0, 0, false],
      ['b', 0, 0, false],
      ['a', 1, 4, true],
      ['b', 1, 0, true],
      ['a', 2, 8, true],
      ['b', 2, 0, true],
    ]);
    expect(planRunList([{ id: 'a', photo_urls: photos(10) }], 3, 6).map((l) => l._photoOffset)).toEqual([
      0, 6, 2,
    ]);
    expect(planRunList([{ id: 'a' }], 1, 4)).toEqual([{ id: 'a' }]);
  });

  it('moves the local calendar date and keeps the clock text', () => {
    expect(shiftLocalDate('2026-12-28T09:00:00', 7)).toBe('2027-01-04T09:00:00');
    expect(shiftLocalDate('2026-02-28T23:30:00', 1)).toBe('2026-03-01T23:30:00');
    expect(shiftLocalDate('2026-03-07', 1)).toMatch(/^2026-03-0[78]T00:00:00$/);
  });
});

describe('scheduled posts', () => {
  it('starts 5 s after sign-in, runs a due weekly post and queues next week at the front', async () => {
    const h = harness();
    schedule([
      duePost({ repeat: 'weekly' }),
      { id: 'later', status: 'pending', scheduledFor: '2026-12-17T09:00:00', listings: [{ id: 'x' }] },
    ]);
    h.tasks.start({ userId: 'u1', accessToken: 'old-token' });
    await vi.advanceTimersByTimeAsync(4_999);
    expect(h.runBatch).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(h.runBatch).toHaveBeenCalledTimes(1);
    expect(h.batches[0]).toMatchObject({
      access_token: 'fresh-token',
      user_id: 'u1',
      custom_description: 'Hello',
      max_photos: 10,
      delay_between_posts: 0,
      compliance_settings: { complianceFooterEnabled: true },
    });
    expect(h.batches[0]).not.toHaveProperty('ai_settings');
    expect(h.recorded[0]!.kind).toBe('fb.post_listing');
    expect(h.recorded[0]!.payload).not.toHaveProperty('access_token');
    expect(h.recorded[0]!.payload).toHaveProperty('mutation_created_at');
    const list = stored('tq_scheduled_posts');
    expect(list.map((p) => [p.id, p.status])).toEqual([
      ['new-1', 'pending'],
      ['p1', 'completed'],
      ['later', 'pending'],
    ]);
    expect(list[0]).toMatchObject({
      scheduledFor: '2026-12-23T09:00:00',
      scheduledEndTime: '2026-12-23T21:00:00',
      retryCount: 0,
      repeat: 'weekly',
    });
    expect(list[1]!.completedAt).toBeTruthy();
    expect(h.log).toHaveBeenCalledWith('schedule.repeated', 'schedule', 'new-1', {
      original_id: 'p1',
      next_scheduled_for: '2026-12-23T09:00:00',
      repeat: 'weekly',
    });
    expect(stored('tq_posted_today')).toMatchObject({ count: 1 });
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
    h.tasks.stop();
  });

  it('retries a failing post after 5 and 15 minutes and fails it at the third failure', async () => {
    const h = harness();
    h.runBatch.mockRejectedValue(new Error('extension gone'));
    schedule([duePost({ repeat: 'daily' })]);
    h.tasks.start({ userId: 'u1', accessToken: 't' });
    await vi.advanceTimersByTimeAsync(5_000);
    let post = stored('tq_scheduled_posts')[0]!;
    expect(post).toMatchObject({ status: 'pending', retryCount: 1 });
    expect(Date.parse(String(post.scheduledFor))).toBe(NOW.getTime() + 5_000 + 5 * 60_000);
    // Checks run every minute on the minute: the first one after 09:05:05 is at 09:06.
    await vi.advanceTimersByTimeAsync(5 * 60_000 + 54_999);
    expect(h.runBatch).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    post = stored('tq_scheduled_posts')[0]!;
    expect(post).toMatchObject({ status: 'pending', retryCount: 2 });
    const second = Date.now();
    expect(Date.parse(String(post.scheduledFor))).toBe(second + 15 * 60_000);
    await vi.advanceTimersByTimeAsync(15 * 60_000);
    const list = stored('tq_scheduled_posts');
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ status: 'failed', retryCount: 3 });
    expect(h.runBatch).toHaveBeenCalledTimes(3);
    h.tasks.stop();
  });

  it('fails posts without listings or past their end, and waits while the lock is held', async () => {
    const h = harness();
    schedule([
      duePost({ id: 'empty', listings: [] }),
      duePost({ id: 'late', scheduledEndTime: '2026-12-16T08:59:00' }),
    ]);
    localStorage.setItem('tq_posting_lock', JSON.stringify({ type: 'manual' }));
    h.tasks.start({ userId: 'u1', accessToken: 't' });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(stored('tq_scheduled_posts').map((p) => p.status)).toEqual(['pending', 'pending']);
    localStorage.removeItem('tq_posting_lock');
    await vi.advanceTimersByTimeAsync(60_000);
    expect(stored('tq_scheduled_posts').map((p) => p.status)).toEqual(['failed', 'failed']);
    expect(h.runBatch).not.toHaveBeenCalled();
    h.tasks.stop();
  });

  it('writes AI copy into the listings and posts each round with its photo offset', async () => {
    const h = harness();
    schedule([
      duePost({
        postSettings: {
          descriptionSource: 'ai',
          photoCount: 4,
          timesPerListing: 3,
          aiSettings: { tone: 'warm' },
        },
      }),
    ]);
    localStorage.setItem('tq_ai_style', JSON.stringify({ tone: 'warm', highlightFields: [] }));
    h.tasks.start({ userId: 'u1', accessToken: 't' });
    h.listeners.get('check-scheduled-posts')!(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.api.generateAiCopyLocalNative).toHaveBeenCalledWith({
      listing: expect.objectContaining({ id: 'L1' }),
      voice: expect.objectContaining({
        tone: 'warm',
        length: 'medium',
        highlight_fields: ['beds', 'baths', 'sqft'],
      }),
    });
    const sent = h.batches[0]!;
    expect(sent.ai_settings).toEqual({ tone: 'warm' });
    expect(sent.listings.map((l) => [l._photoOffset, l._maxPhotos, l.description])).toEqual([
      [0, 4, 'Fresh copy'],
      [4, 4, 'Fresh copy'],
      [8, 4, 'Fresh copy'],
    ]);
    expect(stored('tq_posted_today')).toMatchObject({ count: 3 });
    h.tasks.stop();
  });

  it('stops on sign-out: no timers and no event subscriptions are left', async () => {
    const h = harness();
    schedule([duePost()]);
    h.tasks.start({ userId: 'u1', accessToken: 't' });
    await vi.advanceTimersByTimeAsync(0);
    expect(h.listeners.size).toBe(5);
    h.tasks.stop();
    expect(h.listeners.size).toBe(0);
    await vi.advanceTimersByTimeAsync(10 * 60_000);
    expect(h.runBatch).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('auto-renew', () => {
  const day = 24 * 3600_000;
  const row = (id: string, ageDays: number, extra: Json = {}) => ({
    facebook_post_id: id,
    posted_at: new Date(NOW.getTime() - ageDays * day).toISOString(),
    ...extra,
  });

  it('renews at most the rest of the daily ten, 60 s apart, skipping young and inactive posts', async () => {
    const h = harness();
    localStorage.setItem('tq_settings_autorenew', 'true');
    localStorage.setItem('tq_auto_renewed_today', JSON.stringify({ date: NOW.toDateString(), count: 8 }));
    vi.mocked(h.api.fetchFacebookListings).mockResolvedValue([
      row('1', 29),
      row('2', 31, { status: 'sold' }),
      row('3', 40),
      { facebook_post_id: '4', date_listed: new Date(NOW.getTime() - 35 * day).toISOString() },
      row('5', 50),
    ]);
    h.tasks.start({ userId: 'u1', accessToken: 't' });
    await vi.advanceTimersByTimeAsync(2 * 60_000);
    expect(h.api.renewFacebookListing).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(vi.mocked(h.api.renewFacebookListing).mock.calls.map((c) => c[0].listing_id)).toEqual(['3', '4']);
    expect(h.recorded.map((r) => r.payload)).toEqual([
      { listing_id: '3', source: 'auto_renew' },
      { listing_id: '4', source: 'auto_renew' },
    ]);
    expect(stored('tq_auto_renewed_today')).toEqual({ date: NOW.toDateString(), count: 10 });
    h.tasks.stop();
  });

  it('is off unless switched on, and stops the batch when the extension is gone', async () => {
    const h = harness();
    vi.mocked(h.api.fetchFacebookListings).mockResolvedValue([row('3', 40), row('4', 40)]);
    h.tasks.start({ userId: 'u1', accessToken: 't' });
    await vi.advanceTimersByTimeAsync(2 * 60_000);
    expect(h.api.fetchFacebookListings).not.toHaveBeenCalled();
    localStorage.setItem('tq_settings_autorenew', 'true');
    vi.mocked(h.api.getExtensionStatus).mockResolvedValue({ connected: false });
    await vi.advanceTimersByTimeAsync(30 * 60_000);
    expect(h.api.fetchFacebookListings).toHaveBeenCalledTimes(1);
    expect(h.api.renewFacebookListing).not.toHaveBeenCalled();
    expect(console.warn).toHaveBeenCalledWith('[AutoRenew] Extension not connected, skipping batch');
    h.tasks.stop();
  });

  it('logs a dead-lettered renewal and goes on with the next', async () => {
    const h = harness({
      runRecorded: (_kind, payload, run) =>
        payload.listing_id === '3'
          ? Promise.reject(new OutboxDeadLetterError('m', 'fb.renew_listing', new Error('x')))
          : run('id'),
    });
    localStorage.setItem('tq_settings_autorenew', 'true');
    vi.mocked(h.api.fetchFacebookListings).mockResolvedValue([row('3', 40), row('4', 40)]);
    await h.tasks.start({ userId: 'u1', accessToken: 't' });
    await vi.advanceTimersByTimeAsync(2 * 60_000 + 60_000);
    expect(console.error).toHaveBeenCalledWith(
      '[AutoRenew] Mutation dead-lettered after 5 retries — see Settings → Failed Work:',
      expect.any(OutboxDeadLetterError),
    );
    expect(stored('tq_auto_renewed_today')).toMatchObject({ count: 1 });
    h.tasks.stop();
  });
});

describe('extension events', () => {
  it('pushes the token at 1.5 s and on request, and opens the pages the extension asks for', async () => {
    const h = harness();
    h.tasks.start({ userId: 'u1', accessToken: 't1' });
    await vi.advanceTimersByTimeAsync(1_500);
    expect(h.api.sendAuthToExtension).toHaveBeenCalledWith('t1', 'u1');
    h.tasks.updateToken('t2');
    h.listeners.get('bridge-state')!({ state: 'CONNECTING' });
    expect(h.api.sendAuthToExtension).toHaveBeenCalledTimes(1);
    h.listeners.get('bridge-state')!({ state: 'CONNECTED' });
    h.listeners.get('extension-request-auth')!(null);
    expect(h.api.sendAuthToExtension).toHaveBeenLastCalledWith('t2', 'u1');
    expect(h.api.sendAuthToExtension).toHaveBeenCalledTimes(3);
    expect(h.log).toHaveBeenCalledWith('auth.bridge_connected', 'session', null, {
      bridge_state: 'CONNECTED',
    });
    h.listeners.get('message-thread-context')!({ threadId: 'x' });
    expect(h.navigate).toHaveBeenLastCalledWith('/conversations');
    h.listeners.get('open-listing-from-extension')!({ id: 'L1' });
    expect(h.navigate).toHaveBeenLastCalledWith('/listings');
    h.tasks.stop();
  });
});
