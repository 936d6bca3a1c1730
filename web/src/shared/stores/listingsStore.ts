// The listings store. Only what the rest of the page needs today: the persisted live listings and
// `clearAll` for sign-out; the synchronisation fills it.
import { createPersistedStore, persistedRecordStorage } from './persistedStore';
import { STORE_NAMES } from './storedKeys';

export const MAX_CACHE_CHARS = 2_000_000;

export type LiveListing = Record<string, unknown>;

interface ListingsState {
  liveListings: LiveListing[];
  mlsListings: unknown[];
  setLiveListings: (listings: LiveListing[]) => void;
  clearAll: () => void;
}

/** Drops a persisted cache that has grown too large to load; run before the store reads it. */
export function dropOversizedCache(storage: Storage = localStorage): void {
  try {
    const raw = storage.getItem(STORE_NAMES.listingsCache);
    if (raw !== null && raw.length > MAX_CACHE_CHARS) {
      storage.removeItem(STORE_NAMES.listingsCache);
      console.warn(`[ListingsStore] Removed oversized cache (${(raw.length / 1_000_000).toFixed(1)}MB)`);
    }
  } catch {
    // Storage unavailable: nothing to drop.
  }
}

dropOversizedCache();

export const useListingsStore = createPersistedStore<ListingsState, { liveListings: LiveListing[] }>(
  STORE_NAMES.listingsCache,
  (set) => ({
    liveListings: [],
    mlsListings: [],
    setLiveListings: (liveListings) => set({ liveListings }),
    clearAll: () => set({ liveListings: [], mlsListings: [] }),
  }),
  (state) => ({ liveListings: state.liveListings }),
  persistedRecordStorage(() => console.warn('[ListingsStore] localStorage quota exceeded, skipping persist')),
);
