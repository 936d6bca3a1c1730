// The record a posting run keeps of itself in the posting history while it runs: written before the
// first post and before and after every post, so that a run cut short by the program's end still
// says which posts were done, which failed and which one may have gone out.
import { randomUuid } from '../lib/uuid';
import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../stores/storedKeys';
import { readJson, readRecord } from '../stores/webStorage';
import { eventLogger } from '../telemetry/eventLogger';
import { historyCounts, MAX_HISTORY, type HistoryEntry, type HistoryStatus } from './history';
import { isStale, pageLoadId, releasePostingLock, type PostingLock } from './lock';
import { countPost } from './quota';

export type RunState = 'running' | 'finished' | 'interrupted';
export type RunPostStatus = 'pending' | 'posting' | HistoryStatus;

export interface RunMark {
  state: RunState;
  /** The page load the run belongs to; a running record of another page load was cut short. */
  sessionId: string;
  ownerId?: string;
  /** The runner that started the batch and its own record (a scheduled post, a campaign). */
  source?: string;
  sourceId?: string;
  /** Set once a runner that keeps its own record elsewhere has written the run back. */
  settled?: true;
}

export interface RunRecordEntry extends Omit<HistoryEntry, 'listings'> {
  listings: { id: string; address: string; status: RunPostStatus }[];
  run: RunMark;
}

/** What a runner tells the engine about the batch, so that its own record can be settled later. */
export interface RunSource {
  id?: string;
  source?: string;
  sourceId?: string;
}

export interface RunRecord {
  readonly id: string;
  begin(index: number): void;
  end(index: number, status: 'success' | 'failed' | 'needs_review'): void;
  finish(): void;
}

const ROUND = '__round';

function thisPageLock(): PostingLock | null {
  const lock = readRecord(STORED_KEYS.postingLock) as PostingLock | null;
  return lock && lock.sessionId === pageLoadId ? lock : null;
}

/** The post keys the banner uses (the lock's "id__roundN" keys), so both speak of the same posts. */
function postKeys(ids: readonly string[], lockKeys: readonly string[]): string[] {
  const used = new Set<string>();
  const seen = new Map<string, number>();
  return ids.map((id) => {
    const round = seen.get(id) ?? 0;
    seen.set(id, round + 1);
    const key =
      lockKeys.find((k) => !used.has(k) && k === id) ??
      lockKeys.find((k) => !used.has(k) && k.startsWith(`${id}${ROUND}`)) ??
      (round === 0 ? id : `${id}${ROUND}${round}`);
    used.add(key);
    return key;
  });
}

function summarized(entry: RunRecordEntry): RunRecordEntry {
  const { reviewCount: _c, reviewListings: _l, ...rest } = entry;
  void _c;
  void _l;
  const counts = historyCounts(entry.listings);
  // Nothing is offered again while the run may still be posting it.
  return { ...rest, ...counts, retryableIds: entry.run.state === 'running' ? [] : counts.retryableIds };
}

function readHistory(): unknown[] {
  const stored = readJson<unknown>(STORED_KEYS.postingHistory, []);
  return Array.isArray(stored) ? stored : [];
}

function writeHistory(list: unknown[]): boolean {
  try {
    localStorage.setItem(STORED_KEYS.postingHistory, JSON.stringify(list));
  } catch (error) {
    console.warn('[posting-run] could not store the run record:', error);
    return false;
  }
  dispatchSignal(DOM_SIGNALS.postingHistoryUpdated);
  return true;
}

function store(entry: RunRecordEntry): void {
  const list = readHistory();
  const at = list.findIndex((e) => isRunRecord(e) && e.id === entry.id);
  const next = summarized(entry);
  if (at >= 0) list[at] = next;
  else list.unshift(next);
  writeHistory(list.slice(0, MAX_HISTORY));
}

export function isRunRecord(value: unknown): value is RunRecordEntry {
  if (!value || typeof value !== 'object') return false;
  const e = value as Partial<RunRecordEntry>;
  return (
    typeof e.id === 'string' &&
    Array.isArray(e.listings) &&
    !!e.run &&
    typeof e.run === 'object' &&
    typeof e.run.sessionId === 'string'
  );
}

/** Starts the record of a batch of `posts` (listing id and address label, in posting order). */
export function openRunRecord(
  posts: readonly { id: string; address: string }[],
  source: RunSource = {},
): RunRecord {
  const lock = thisPageLock();
  const addresses = lock?.listingAddresses ?? {};
  const keys = postKeys(
    posts.map((p) => p.id),
    Object.keys(addresses),
  );
  const entry: RunRecordEntry = {
    id: source.id ?? randomUuid(),
    date: new Date().toISOString(),
    successCount: 0,
    failedCount: 0,
    cancelledCount: 0,
    successListings: [],
    failedListings: [],
    listings: posts.map((p, i) => ({
      id: keys[i]!,
      address: addresses[keys[i]!] || p.address || 'Unknown',
      status: 'pending',
    })),
    retryableIds: [],
    run: {
      state: 'running',
      sessionId: pageLoadId,
      ...(typeof lock?.ownerId === 'string' ? { ownerId: lock.ownerId } : {}),
      ...(source.source ? { source: source.source } : {}),
      ...(source.sourceId ? { sourceId: source.sourceId } : {}),
    },
  };
  const mark = (index: number, status: RunPostStatus) => {
    const post = entry.listings[index];
    if (!post) return;
    post.status = status;
    store(entry);
  };
  store(entry);
  return {
    id: entry.id,
    begin: (index) => mark(index, 'posting'),
    end: (index, status) => mark(index, status),
    finish: () => {
      // Posts the batch never reached (a cancel) are skipped, as the banner shows them.
      for (const post of entry.listings) if (post.status === 'pending') post.status = 'cancelled';
      entry.run.state = 'finished';
      store(entry);
    },
  };
}

/** The record of the run that took the lock with `ownerId`, if it keeps one (the banner then writes none). */
export function runRecordOf(ownerId: string): RunRecordEntry | null {
  const found = readHistory().find((e) => isRunRecord(e) && e.run.ownerId === ownerId);
  return isRunRecord(found) ? found : null;
}

function ownerIsGone(run: RunMark): boolean {
  if (run.sessionId !== pageLoadId) return true;
  // A run of this page load is gone once its lock is stale or no longer its own.
  const lock = readRecord(STORED_KEYS.postingLock) as PostingLock | null;
  return !lock || lock.ownerId !== run.ownerId || isStale(lock);
}

/**
 * Closes the records of runs whose program is gone: the post that was in flight may be live and
 * becomes to check; posts never reached are skipped; the rest keep their outcome. The dead run's
 * lock is released. Returns the closed records.
 */
export function closeInterruptedRuns(): RunRecordEntry[] {
  const list = readHistory();
  const closed: RunRecordEntry[] = [];
  list.forEach((e, i) => {
    if (!isRunRecord(e) || e.run.state !== 'running' || !ownerIsGone(e.run)) return;
    const entry: RunRecordEntry = {
      ...e,
      listings: e.listings.map((l) => ({
        ...l,
        status: l.status === 'posting' ? 'needs_review' : l.status === 'pending' ? 'cancelled' : l.status,
      })),
      run: { ...e.run, state: 'interrupted' },
    };
    list[i] = summarized(entry);
    closed.push(list[i] as RunRecordEntry);
  });
  if (closed.length === 0) return closed;
  writeHistory(list);
  const today = new Date().toDateString();
  for (const entry of closed) {
    // The banner counts a manual run's posts when it ends, which a cut-short run never did; the
    // runners count theirs when they settle the record.
    if (entry.run.source === undefined && new Date(entry.date).toDateString() === today)
      for (let i = 0; i < entry.successCount + (entry.reviewCount ?? 0); i++) countPost();
    if (entry.run.ownerId !== undefined) {
      const lock = readRecord(STORED_KEYS.postingLock);
      if (lock && lock.ownerId === entry.run.ownerId) releasePostingLock(entry.run.ownerId);
    }
    try {
      eventLogger.log('posting.extension_only.interrupted', 'posting', null, {
        listing_count: entry.listings.length,
        succeeded: entry.successCount,
        failed: entry.failedCount,
        unverified: entry.reviewCount ?? 0,
        source: entry.run.source ?? 'manual',
      });
    } catch {
      // The event log never stops the boot.
    }
  }
  return closed;
}

function storedHistory(storage: Storage): unknown[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(STORED_KEYS.postingHistory) ?? '[]');
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

/**
 * Ended runs of `source` that its runner never wrote back (the program went first), oldest first. A
 * runner that settles its runs this way marks each run it writes back itself.
 */
export function unsettledRuns(storage: Storage, source: string): RunRecordEntry[] {
  return storedHistory(storage)
    .filter(
      (e): e is RunRecordEntry =>
        isRunRecord(e) && e.run.source === source && e.run.state !== 'running' && !e.run.settled,
    )
    .reverse();
}

export function markRunSettled(storage: Storage, id: string): void {
  const list = storedHistory(storage);
  const at = list.findIndex((e) => isRunRecord(e) && e.id === id);
  const entry = list[at];
  if (!isRunRecord(entry)) return;
  list[at] = { ...entry, run: { ...entry.run, settled: true } };
  try {
    storage.setItem(STORED_KEYS.postingHistory, JSON.stringify(list));
  } catch (error) {
    console.warn('[posting-run] could not store the run record:', error);
  }
}
