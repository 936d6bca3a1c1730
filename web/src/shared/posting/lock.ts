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
  /** The run that took the lock; only that run releases it. Older records carry none. */
  ownerId?: string;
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

let runSeq = 0;

/**
 * A fresh id for one run that takes the lock. It starts with the page load's id, so a lock left by a
 * run of another page load (or a crashed program) can be told from one of this page load.
 */
export function newLockOwnerId(): string {
  runSeq += 1;
  return `${pageLoadId}.r${runSeq}`;
}

/** Whether `ownerId` may release this lock: its own lock, or an older record without an owner. */
export function ownsLock(lock: Pick<PostingLock, 'ownerId'>, ownerId: string): boolean {
  return typeof lock.ownerId !== 'string' || lock.ownerId === ownerId;
}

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

/**
 * Removes the lock. With an owner id only that run's lock goes (or a lock without an owner); without
 * one the lock goes whoever holds it, for the agent's own "clear" and for stale or foreign locks.
 */
export function releasePostingLock(ownerId?: string): void {
  if (ownerId !== undefined) {
    const lock = storedLock();
    if (lock && !ownsLock(lock, ownerId)) return;
  }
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
