// Keeps the listings store filled while someone is signed in: both lists at start when stale,
// every 30 minutes, and when a screen asks.
import { withTimeout } from '../ipc/lanes';
import type { ListingsState } from '../stores/listingsStore';
import { DOM_SIGNALS } from '../stores/storedKeys';
import { enrichAgentEmails, type LookupContacts } from './enrich';
import { loadLiveListings, FB_FETCH_TIMEOUT_TEXT, LIVE_FETCH_TIMEOUT_MS } from './liveListings';
import { idOf, type ListingRecord } from './types';

export const REFRESH_INTERVAL_MS = 1_800_000;
export const FETCH_TIMEOUT_MS = 90_000;
export const MLS_ATTEMPTS = 3;
export const RETRY_STEP_MS = 5_000;

export const MLS_TIMEOUT_TEXT = 'MLS fetch timed out after 90s';
export const MLS_ERROR_TEXT = 'Failed to load listings. Check your connection.';
export const LIVE_CACHED_TEXT = "Couldn't reach server — showing cached listings. Retrying soon.";
export const LIVE_ERROR_TEXT = 'Failed to load live listings. Check your connection.';

type Params = { access_token: string; user_id: string };

export interface ListingsSyncDeps {
  store: () => ListingsState;
  fetchListings: (params: Params, timeoutMs: number) => Promise<unknown>;
  fetchFacebookListings: (params: Params, timeoutMs: number) => Promise<unknown>;
  lookupContacts: LookupContacts;
  withAuthRetry: <T>(call: (accessToken: string) => Promise<T>) => Promise<T>;
  toast: (message: string, type: 'error') => void;
  capture: (scope: string, error: unknown, context?: Record<string, unknown>) => void;
  storage?: () => Storage;
  events?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

function isStale(lastFetch: string | null, now: number): boolean {
  if (!lastFetch) return true;
  const t = Date.parse(lastFetch);
  return Number.isNaN(t) || now - t > REFRESH_INTERVAL_MS;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class ListingsSync {
  private userId: string | null = null;
  // Bumped at every start and stop so that a run of an earlier session drops its result.
  private generation = 0;
  private mlsRunning = false;
  private liveRunning = false;
  private liveAgain = false;
  private timers: ReturnType<typeof setInterval>[] = [];
  // Retry is offered for either tab's error, so it wakes both loaders.
  private readonly onRetry = () => {
    void this.runMls();
    void this.runLive();
  };
  private readonly onLiveUpdated = () => void this.runLive();

  constructor(private readonly deps: ListingsSyncDeps) {}

  get running(): boolean {
    return this.userId !== null;
  }

  start(userId: string): void {
    if (this.userId === userId) return;
    this.stop();
    this.userId = userId;
    this.generation += 1;
    const events = this.deps.events ?? window;
    events.addEventListener(DOM_SIGNALS.listingsRetry, this.onRetry);
    events.addEventListener(DOM_SIGNALS.liveListingsUpdated, this.onLiveUpdated);
    this.timers.push(setInterval(() => void this.runMls(), REFRESH_INTERVAL_MS));
    this.timers.push(setInterval(() => void this.runLive(), REFRESH_INTERVAL_MS));
    const state = this.deps.store();
    const now = Date.now();
    if (state.mlsListings.length === 0 || isStale(state.lastMlsFetch, now)) void this.runMls();
    if (state.liveListings.length === 0 || isStale(state.lastLiveFetch, now)) void this.runLive();
  }

  stop(): void {
    if (this.userId === null) return;
    const events = this.deps.events ?? window;
    events.removeEventListener(DOM_SIGNALS.listingsRetry, this.onRetry);
    events.removeEventListener(DOM_SIGNALS.liveListingsUpdated, this.onLiveUpdated);
    for (const t of this.timers) clearInterval(t);
    this.timers = [];
    this.userId = null;
    this.generation += 1;
    this.mlsRunning = false;
    this.liveRunning = false;
    this.liveAgain = false;
    this.deps.store().setMlsLoading(false);
    this.deps.store().setLiveLoading(false);
  }

  async runMls(): Promise<void> {
    const userId = this.userId;
    if (userId === null || this.mlsRunning) return;
    const generation = this.generation;
    const current = () => generation === this.generation;
    this.mlsRunning = true;
    const store = this.deps.store;
    store().setMlsLoading(true);
    store().setMlsError(null);
    console.info(`[ListingsSync] Starting MLS fetch — user=${userId.slice(0, 8)}...`);
    try {
      for (let attempt = 1; attempt <= MLS_ATTEMPTS; attempt++) {
        const started = Date.now();
        try {
          const answer = await withTimeout(
            this.deps.withAuthRetry((token) =>
              this.deps.fetchListings({ access_token: token, user_id: userId }, FETCH_TIMEOUT_MS),
            ),
            FETCH_TIMEOUT_MS,
            MLS_TIMEOUT_TEXT,
          );
          if (!current()) return;
          let rows = (Array.isArray(answer) ? answer : []).filter(
            (r): r is ListingRecord => !!r && typeof r === 'object',
          );
          console.info(`[ListingsSync] Fetched ${rows.length} listings in ${Date.now() - started}ms`);
          if (rows.length === 0) {
            console.warn(
              '[ListingsSync] EMPTY RESULT — Supabase returned 0 listings for this user/filters. Check status=A + state_region filter, or the listings table is empty for this account.',
            );
          }
          try {
            const { listings, stats } = await enrichAgentEmails(rows, this.deps.lookupContacts);
            rows = listings;
            console.info(
              `[ListingsSync] Enrichment: ${stats.matched} matched, ${stats.collision} collisions, ${stats.noMatch} no_match, ${stats.alreadyHadEmail} already had`,
            );
          } catch (error) {
            console.warn('[ListingsSync] enrichment skipped due to error:', error);
          }
          if (!current()) return;
          store().setMlsListings(rows);
          store().setMlsError(null);
          console.info(`[ListingsSync] DONE — store now has ${store().mlsListings.length} listings`);
          return;
        } catch (error) {
          if (!current()) return;
          console.warn(`[ListingsSync] MLS fetch attempt ${attempt}/${MLS_ATTEMPTS} failed:`, error);
          this.deps.capture('listings_sync.mls_fetch', error, { attempt });
          if (attempt < MLS_ATTEMPTS) {
            console.info(`[ListingsSync] Retrying MLS in ${(attempt * RETRY_STEP_MS) / 1000}s`);
            await sleep(attempt * RETRY_STEP_MS);
            if (!current()) return;
          }
        }
      }
      store().setMlsError(MLS_ERROR_TEXT);
      this.deps.toast(MLS_ERROR_TEXT, 'error');
    } finally {
      if (current()) {
        this.mlsRunning = false;
        store().setMlsLoading(false);
      }
    }
  }

  async runLive(): Promise<void> {
    const userId = this.userId;
    if (userId === null) return;
    if (this.liveRunning) {
      this.liveAgain = true;
      return;
    }
    const generation = this.generation;
    const current = () => generation === this.generation;
    this.liveRunning = true;
    const store = this.deps.store;
    try {
      do {
        this.liveAgain = false;
        store().setLiveLoading(true);
        store().setLiveError(null);
        try {
          const { listings, fbFetchFailed } = await loadLiveListings({
            fetchFacebookListings: () =>
              withTimeout(
                this.deps.withAuthRetry((token) =>
                  this.deps.fetchFacebookListings(
                    { access_token: token, user_id: userId },
                    LIVE_FETCH_TIMEOUT_MS,
                  ),
                ),
                LIVE_FETCH_TIMEOUT_MS,
                FB_FETCH_TIMEOUT_TEXT,
              ),
            mlsListings: store().mlsListings,
            storage: this.deps.storage?.(),
          });
          if (!current()) return;
          const cached = store().liveListings;
          if (fbFetchFailed && cached.length > listings.length) {
            store().setLiveError(LIVE_CACHED_TEXT);
            this.deps.toast(LIVE_CACHED_TEXT, 'error');
          } else {
            const fresh = new Set(listings.map(idOf));
            store().setLiveListings([...cached.filter((l) => !fresh.has(idOf(l))), ...listings]);
            store().setLiveError(null);
          }
        } catch (error) {
          if (!current()) return;
          console.error('[ListingsSync] Live fetch failed:', error);
          this.deps.capture('listings_sync.live_fetch', error);
          store().setLiveError(LIVE_ERROR_TEXT);
          this.deps.toast(LIVE_ERROR_TEXT, 'error');
        }
        store().setLiveLoading(false);
      } while (this.liveAgain && current());
    } finally {
      if (current()) {
        this.liveRunning = false;
        store().setLiveLoading(false);
      }
    }
  }
}
