import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useListingsStore } from '../stores/listingsStore';
import {
  LIVE_CACHED_TEXT,
  LIVE_ERROR_TEXT,
  ListingsSync,
  MLS_ERROR_TEXT,
  REFRESH_INTERVAL_MS,
  type ListingsSyncDeps,
} from './listingsSync';

const USER = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function makeDeps(overrides: Partial<ListingsSyncDeps> = {}) {
  const toasts: string[] = [];
  const captured: [string, Record<string, unknown> | undefined][] = [];
  const deps: ListingsSyncDeps = {
    store: () => useListingsStore.getState(),
    fetchListings: vi.fn(async () => []),
    fetchFacebookListings: vi.fn(async () => []),
    lookupContacts: async (queries) => queries.map(() => ({ status: 'no_match', contact: null })),
    withAuthRetry: (call) => call('token-1'),
    toast: (message) => toasts.push(message),
    capture: (scope, _error, context) => captured.push([scope, context]),
    ...overrides,
  };
  return { deps, toasts, captured };
}

const row = (id: string, address: string) => ({ id, address, city: 'Mesa', state: 'AZ', zip_code: '85201' });

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  useListingsStore.setState({
    mlsListings: [],
    liveListings: [],
    lastMlsFetch: null,
    lastLiveFetch: null,
    mlsLoading: false,
    liveLoading: false,
    mlsError: null,
    liveError: null,
  });
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('MLS loader', () => {
  it('fetches with the session, normalises, de-duplicates and stores the rows', async () => {
    const { deps } = makeDeps({
      fetchListings: vi.fn(async () => [
        { ...row('a', '1 Main'), brokerage: 'homesmart (A1)', list_date: '2026-01-01' },
        { ...row('b', '1 MAIN'), list_date: '2026-02-01' },
      ]),
    });
    const sync = new ListingsSync(deps);
    sync.start(USER);
    expect(useListingsStore.getState().mlsLoading).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.fetchListings).toHaveBeenCalledWith({ access_token: 'token-1', user_id: USER }, 90_000);
    const state = useListingsStore.getState();
    expect(state.mlsListings.map((r) => r.id)).toEqual(['b']);
    expect(state.lastMlsFetch).not.toBeNull();
    expect(state.mlsLoading).toBe(false);
    sync.stop();
  });

  it('tries three times, 5 s then 10 s apart, then shows the error once', async () => {
    const fetchListings = vi.fn(() => Promise.reject('Network error: refused'));
    const { deps, toasts, captured } = makeDeps({ fetchListings });
    const sync = new ListingsSync(deps);
    sync.start(USER);
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchListings).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(fetchListings).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchListings).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(fetchListings).toHaveBeenCalledTimes(2);
    expect(useListingsStore.getState().mlsError).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchListings).toHaveBeenCalledTimes(3);
    expect(captured.filter(([s]) => s === 'listings_sync.mls_fetch').map(([, c]) => c)).toEqual([
      { attempt: 1 },
      { attempt: 2 },
      { attempt: 3 },
    ]);
    expect(useListingsStore.getState()).toMatchObject({ mlsError: MLS_ERROR_TEXT, mlsLoading: false });
    expect(toasts).toEqual([MLS_ERROR_TEXT]);
    sync.stop();
  });

  it('cuts a fetch that hangs after 90 s and counts it as a failed attempt', async () => {
    const fetchListings = vi.fn(() => new Promise<unknown>(() => {}));
    const { deps, captured } = makeDeps({ fetchListings });
    const sync = new ListingsSync(deps);
    sync.start(USER);
    await vi.advanceTimersByTimeAsync(90_000);
    expect(captured[0]?.[0]).toBe('listings_sync.mls_fetch');
    expect(fetchListings).toHaveBeenCalledTimes(1);
    sync.stop();
  });

  it('drops a result that arrives after sign-out', async () => {
    const pending = deferred<unknown>();
    const { deps } = makeDeps({ fetchListings: () => pending.promise });
    const sync = new ListingsSync(deps);
    sync.start(USER);
    await vi.advanceTimersByTimeAsync(0);
    sync.stop();
    pending.resolve([row('late', '1 Late St')]);
    await vi.advanceTimersByTimeAsync(0);
    expect(useListingsStore.getState().mlsListings).toEqual([]);
    expect(useListingsStore.getState().mlsLoading).toBe(false);
  });

  it('skips the start fetch when fresh, refetches every 30 minutes and on the retry signal', async () => {
    useListingsStore.setState({
      mlsListings: [row('a', '1 Main')],
      lastMlsFetch: new Date().toISOString(),
      liveListings: [row('l', '2 Main')],
      lastLiveFetch: new Date().toISOString(),
    });
    const { deps } = makeDeps();
    const sync = new ListingsSync(deps);
    sync.start(USER);
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.fetchListings).not.toHaveBeenCalled();
    expect(deps.fetchFacebookListings).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS);
    expect(deps.fetchListings).toHaveBeenCalledTimes(1);
    expect(deps.fetchFacebookListings).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new CustomEvent('listings-retry'));
    await vi.advanceTimersByTimeAsync(0);
    expect(deps.fetchListings).toHaveBeenCalledTimes(2);
    expect(deps.fetchFacebookListings).toHaveBeenCalledTimes(2);
    sync.stop();
    window.dispatchEvent(new CustomEvent('listings-retry'));
    await vi.advanceTimersByTimeAsync(REFRESH_INTERVAL_MS);
    expect(deps.fetchListings).toHaveBeenCalledTimes(2);
  });

  it('runs one fetch at a time', async () => {
    const pending = deferred<unknown>();
    const fetchListings = vi.fn(() => pending.promise);
    const sync = new ListingsSync(makeDeps({ fetchListings }).deps);
    sync.start(USER);
    await sync.runMls();
    await sync.runMls();
    expect(fetchListings).toHaveBeenCalledTimes(1);
    pending.resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    sync.stop();
  });
});

describe('live loader', () => {
  it('keeps 40 cached listings and says so when the backend fails and the local records give 10', async () => {
    const cached = Array.from({ length: 40 }, (_, i) => row(`c${i}`, `${i} Cached Rd`));
    useListingsStore.setState({ liveListings: cached });
    localStorage.setItem(
      'tq_live_listings',
      JSON.stringify(Array.from({ length: 10 }, (_, i) => row(`fb-${i}`, `${i} Local Rd`))),
    );
    const { deps, toasts } = makeDeps({
      fetchFacebookListings: () => Promise.reject('Failed to fetch Facebook listings: 503'),
    });
    const sync = new ListingsSync(deps);
    sync.start(USER);
    await vi.advanceTimersByTimeAsync(0);
    const state = useListingsStore.getState();
    expect(state.liveListings).toBe(cached);
    expect(state.liveError).toBe(LIVE_CACHED_TEXT);
    expect(state.liveLoading).toBe(false);
    expect(toasts).toContain(LIVE_CACHED_TEXT);
    sync.stop();
  });

  it('puts stored records the new list lacks before the new list', async () => {
    useListingsStore.setState({ liveListings: [row('old', '1 Old'), row('b-1', 'stale copy')] });
    const { deps } = makeDeps({
      fetchFacebookListings: async () => [{ id: 'b-1', facebook_post_id: '1', address: 'Fresh' }],
    });
    const sync = new ListingsSync(deps);
    sync.start(USER);
    await vi.advanceTimersByTimeAsync(0);
    const live = useListingsStore.getState().liveListings;
    expect(live.map((l) => [l.id, l.address])).toEqual([
      ['old', '1 Old'],
      ['b-1', 'Fresh'],
    ]);
    sync.stop();
  });

  it('folds requests made during a run into one more run', async () => {
    const first = deferred<unknown>();
    const fetchFacebookListings = vi
      .fn<ListingsSyncDeps['fetchFacebookListings']>()
      .mockReturnValueOnce(first.promise)
      .mockResolvedValue([]);
    const sync = new ListingsSync(makeDeps({ fetchFacebookListings }).deps);
    sync.start(USER);
    await vi.advanceTimersByTimeAsync(0);
    for (let i = 0; i < 3; i++) window.dispatchEvent(new CustomEvent('live-listings-updated'));
    first.resolve([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchFacebookListings).toHaveBeenCalledTimes(2);
    expect(useListingsStore.getState().liveLoading).toBe(false);
    sync.stop();
  });

  it('reports an unexpected failure with its own text', async () => {
    const { deps, toasts, captured } = makeDeps({
      store: () => ({
        ...useListingsStore.getState(),
        setLiveListings: () => {
          throw new Error('boom');
        },
      }),
      fetchListings: () => new Promise(() => {}),
    });
    const sync = new ListingsSync(deps);
    sync.start(USER);
    await vi.advanceTimersByTimeAsync(0);
    expect(useListingsStore.getState().liveError).toBe(LIVE_ERROR_TEXT);
    expect(toasts).toContain(LIVE_ERROR_TEXT);
    expect(captured.map(([s]) => s)).toContain('listings_sync.live_fetch');
    sync.stop();
  });
});
