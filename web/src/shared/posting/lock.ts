// The posting lock: one posting job of the page at a time, and the signal that tells the interface
// a job is running. It lives in web storage so that every screen of the page sees the same lock.
import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../stores/storedKeys';
import { readJson, removeKey } from '../stores/webStorage';

export type PostingLockType = 'manual' | 'scheduled' | 'campaign';

export interface PostingLock {
  type: PostingLockType;
  startedAt: string;
  lastHeartbeat?: string;
  sessionId: string;
  sourceId?: string;
  sourceName?: string;
  totalPosts?: number;
  listingCount?: number;
  listingAddresses?: Record<string, string>;
}

export type PostingLockFields = Omit<PostingLock, 'sessionId' | 'lastHeartbeat'>;

export const HEARTBEAT_STALE_MS = 180_000;
export const NO_HEARTBEAT_STALE_MS = 600_000;

function makePageLoadId(): string {
  let random = '';
  while (random.length < 6) random += Math.random().toString(36).slice(2);
  return `s_${Date.now()}_${random.slice(0, 6)}`;
}

/** Made once per page load; a lock carries the id of the page load that took it. */
export const pageLoadId = makePageLoadId();

function storedLock(): PostingLock | null {
  const value = readJson<unknown>(STORED_KEYS.postingLock, null);
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as PostingLock) : null;
}

function timeOf(iso: unknown): number {
  return typeof iso === 'string' ? Date.parse(iso) : Number.NaN;
}

export function isStale(lock: PostingLock, now = Date.now()): boolean {
  const beat = timeOf(lock.lastHeartbeat);
  if (!Number.isNaN(beat)) return now - beat > HEARTBEAT_STALE_MS;
  const started = timeOf(lock.startedAt);
  // A lock without a readable start can never be judged live.
  if (Number.isNaN(started)) return true;
  return now - started > NO_HEARTBEAT_STALE_MS;
}

export function releasePostingLock(): void {
  removeKey(STORED_KEYS.postingLock);
  dispatchSignal(DOM_SIGNALS.postingLockChanged);
}

/** The live lock of this page load, or none; a stale or foreign lock is released on the way. */
export function readPostingLock(): PostingLock | null {
  const lock = storedLock();
  if (!lock) return null;
  if (isStale(lock) || lock.sessionId !== pageLoadId) {
    releasePostingLock();
    return null;
  }
  return lock;
}

export function isPostingLocked(): boolean {
  return readPostingLock() !== null;
}

export function acquirePostingLock(fields: PostingLockFields): boolean {
  if (readPostingLock()) return false;
  try {
    localStorage.setItem(STORED_KEYS.postingLock, JSON.stringify({ ...fields, sessionId: pageLoadId }));
  } catch {
    return false;
  }
  dispatchSignal(DOM_SIGNALS.postingLockChanged);
  return true;
}

export function heartbeatPostingLock(): void {
  const lock = storedLock();
  if (!lock || lock.sessionId !== pageLoadId) return;
  try {
    localStorage.setItem(
      STORED_KEYS.postingLock,
      JSON.stringify({ ...lock, lastHeartbeat: new Date().toISOString() }),
    );
  } catch {
    // A missed heartbeat only shortens the lock's life.
  }
}

let lifecycleInstalled = false;

/** At page load a lock of an earlier page load is dropped; before unload this page's lock goes too. */
export function installPostingLockLifecycle(target: Window = window): void {
  if (lifecycleInstalled) return;
  lifecycleInstalled = true;
  const lock = storedLock();
  if (lock && lock.sessionId !== pageLoadId) releasePostingLock();
  target.addEventListener('beforeunload', () => removeKey(STORED_KEYS.postingLock));
}
