import { clearAccountData } from '../auth/accountData';
import { dropOversizedCache, useListingsStore } from './listingsStore';
import { createPersistedStore } from './persistedStore';
import { measureStorage, startStorageWatch, STORAGE_CHECK_INTERVAL_MS } from './storageWatch';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('persisted stores', () => {
  function makeStore() {
    return createPersistedStore<
      { leads: string[]; draft: string; add: (l: string) => void },
      { leads: string[] }
    >(
      'tq_leads_v1',
      (set) => ({ leads: [], draft: 'transient', add: (l) => set((s) => ({ leads: [...s.leads, l] })) }),
      (s) => ({ leads: s.leads }),
    );
  }

  it('keep the chosen fields as {state, version: 0} on every change', () => {
    const store = makeStore();
    store.getState().add('a');
    expect(JSON.parse(localStorage.getItem('tq_leads_v1')!)).toEqual({ state: { leads: ['a'] }, version: 0 });
  });

  it('merge a stored record over the initial state', () => {
    localStorage.setItem('tq_leads_v1', JSON.stringify({ state: { leads: ['x'] }, version: 0 }));
    const store = makeStore();
    expect(store.getState()).toMatchObject({ leads: ['x'], draft: 'transient' });
  });

  it.each([
    ['another version', JSON.stringify({ state: { leads: ['x'] }, version: 1 })],
    ['a version that is not a number', JSON.stringify({ state: { leads: ['x'] }, version: '0' })],
    ['unreadable text', '{nope'],
  ])('ignore a record of %s', (_name, text) => {
    localStorage.setItem('tq_leads_v1', text);
    expect(makeStore().getState().leads).toEqual([]);
  });
});

describe('listings cache', () => {
  it('is removed when it is too large to load, naming its size', () => {
    localStorage.setItem('tq_listings_cache', 'x'.repeat(2_500_000));
    dropOversizedCache();
    expect(localStorage.getItem('tq_listings_cache')).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('[ListingsStore] Removed oversized cache (2.5MB)');
  });

  it('skips a write that storage refuses', () => {
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => useListingsStore.getState().setLiveListings([{ id: 1 }])).not.toThrow();
    expect(console.warn).toHaveBeenCalledWith(
      '[ListingsStore] localStorage quota exceeded, skipping persist',
    );
    setItem.mockRestore();
  });
});

describe('sign-out', () => {
  it('removes the account keys and keeps profile, daily count and permissions', () => {
    const keep = [
      'tq_agent_profile',
      'tq_posted_today',
      'tq_cross_brokerage_permissions',
      'tq_terms_accepted_version',
      'tq_terms_accepted_by_user',
    ];
    const drop = [
      'tq_settings_posting',
      'tq_scheduled_posts',
      'tq_event_buffer',
      'tq_dark_mode',
      'tq_listings_cache',
    ];
    for (const k of [...keep, ...drop]) localStorage.setItem(k, '1');
    sessionStorage.setItem('tq_listings_tab', 'live');
    useListingsStore.getState().setLiveListings([{ id: 1 }]);
    clearAccountData();
    for (const k of keep) expect(localStorage.getItem(k)).toBe('1');
    for (const k of drop) expect(localStorage.getItem(k)).toBeNull();
    expect(sessionStorage.length).toBe(0);
    expect(useListingsStore.getState().liveListings).toEqual([]);
  });
});

describe('storage watch', () => {
  it('announces use above 85 % of the estimated quota, at once and every 30 minutes', () => {
    vi.useFakeTimers();
    const seen: unknown[] = [];
    const listener = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener('tq-storage-warning', listener);
    localStorage.setItem('big', 'x'.repeat(4_300_000));
    const stop = startStorageWatch();
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatchObject({ usedBytes: 4_300_003, estimatedQuotaBytes: 5_000_000 });
    vi.advanceTimersByTime(STORAGE_CHECK_INTERVAL_MS);
    expect(seen).toHaveLength(2);
    stop();
    vi.advanceTimersByTime(STORAGE_CHECK_INTERVAL_MS);
    expect(seen).toHaveLength(2);
    window.removeEventListener('tq-storage-warning', listener);
    vi.useRealTimers();
  });

  it('measures keys and values in characters', () => {
    localStorage.setItem('ab', 'cde');
    expect(measureStorage()).toMatchObject({ usedBytes: 5, estimatedQuotaBytes: 5_000_000 });
    expect(measureStorage().percentUsed).toBeCloseTo(0.0001);
  });
});
