// The listings store: the MLS listings the agent may post and the agent's live marketplace
// listings. Only the live list survives a reload; everything else is fetched again.
import { dedupeListings, normalizeMlsRow } from '../listings/normalize';
import { idOf, type ListingRecord } from '../listings/types';
import { createPersistedStore, persistedRecordStorage } from './persistedStore';
import { STORE_NAMES } from './storedKeys';

export const MAX_CACHE_CHARS = 2_000_000;

export type LiveListing = ListingRecord;

export interface ListingsState {
  mlsListings: ListingRecord[];
  liveListings: LiveListing[];
  lastMlsFetch: string | null;
  lastLiveFetch: string | null;
  mlsLoading: boolean;
  liveLoading: boolean;
  mlsError: string | null;
  liveError: string | null;
  setMlsListings: (rows: ListingRecord[]) => void;
  setLiveListings: (listings: LiveListing[]) => void;
  addLiveListings: (listings: LiveListing[]) => void;
  setMlsLoading: (loading: boolean) => void;
  setLiveLoading: (loading: boolean) => void;
  setMlsError: (error: string | null) => void;
  setLiveError: (error: string | null) => void;
  removeListing: (id: string) => void;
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
    mlsListings: [],
    liveListings: [],
    lastMlsFetch: null,
    lastLiveFetch: null,
    mlsLoading: false,
    liveLoading: false,
    mlsError: null,
    liveError: null,
    setMlsListings: (rows) =>
      set({ mlsListings: dedupeListings(rows.map(normalizeMlsRow)), lastMlsFetch: new Date().toISOString() }),
    setLiveListings: (liveListings) => set({ liveListings, lastLiveFetch: new Date().toISOString() }),
    addLiveListings: (listings) =>
      set((state) => {
        const known = new Set(state.liveListings.map(idOf));
        const fresh = listings.filter((l) => !known.has(idOf(l)));
        return fresh.length === 0 ? state : { liveListings: [...fresh, ...state.liveListings] };
      }),
    setMlsLoading: (mlsLoading) => set({ mlsLoading }),
    setLiveLoading: (liveLoading) => set({ liveLoading }),
    setMlsError: (mlsError) => set({ mlsError }),
    setLiveError: (liveError) => set({ liveError }),
    removeListing: (id) =>
      set((state) => ({
        mlsListings: state.mlsListings.filter((l) => idOf(l) !== id),
        liveListings: state.liveListings.filter((l) => idOf(l) !== id),
      })),
    clearAll: () => set({ mlsListings: [], liveListings: [], lastMlsFetch: null, lastLiveFetch: null }),
  }),
  (state) => ({ liveListings: state.liveListings }),
  persistedRecordStorage(() => console.warn('[ListingsStore] localStorage quota exceeded, skipping persist')),
);
