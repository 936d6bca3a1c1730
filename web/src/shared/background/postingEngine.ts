// What the background runners need of the posting engine: the lock, the daily quota and the batch
// runner. The engine installs its own; until then the stored lock and counter are used and no batch
// runs (the runners leave due work waiting).
import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../stores/storedKeys';

export type BatchArgs = Record<string, unknown> & { listings: Record<string, unknown>[] };

export interface PostingEngine {
  isPostingLocked: () => boolean;
  /** A fresh owner id for one run; the run takes the lock with it in `ownerId` and releases with it. */
  newLockOwnerId: () => string;
  acquirePostingLock: (fields: Record<string, unknown>) => boolean;
  /** With an owner id only that run's lock (or one without an owner) is released. */
  releasePostingLock: (ownerId?: string) => void;
  /** Absent until the engine is installed. */
  runPostingBatch?: (args: BatchArgs) => Promise<unknown>;
  countPost: () => void;
  canPostMore: (cap?: number) => boolean;
  postsRemaining: (cap?: number) => number;
}

const clampCap = (cap: number) => Math.min(30, Math.max(0, cap));

function storedLock(storage: Storage): unknown {
  try {
    const value: unknown = JSON.parse(storage.getItem(STORED_KEYS.postingLock) ?? 'null');
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

function postsToday(storage: Storage): number {
  try {
    const record = JSON.parse(storage.getItem(STORED_KEYS.postedToday) ?? 'null') as {
      date?: unknown;
      count?: unknown;
    } | null;
    return record && record.date === new Date().toDateString() && typeof record.count === 'number'
      ? Math.max(0, record.count)
      : 0;
  } catch {
    return 0;
  }
}

let ownerSeq = 0;

export function storedPostingEngine(storage: Storage = localStorage): PostingEngine {
  return {
    newLockOwnerId: () => `bg_${Date.now()}.r${++ownerSeq}`,
    isPostingLocked: () => storedLock(storage) !== null,
    acquirePostingLock: (fields) => {
      if (storedLock(storage) !== null) return false;
      try {
        storage.setItem(STORED_KEYS.postingLock, JSON.stringify(fields));
      } catch {
        return false;
      }
      dispatchSignal(DOM_SIGNALS.postingLockChanged);
      return true;
    },
    releasePostingLock: (ownerId) => {
      const lock = storedLock(storage) as { ownerId?: unknown } | null;
      if (ownerId !== undefined && lock && typeof lock.ownerId === 'string' && lock.ownerId !== ownerId)
        return;
      try {
        storage.removeItem(STORED_KEYS.postingLock);
      } catch {
        // Nothing to release.
      }
      dispatchSignal(DOM_SIGNALS.postingLockChanged);
    },
    countPost: () => {
      try {
        storage.setItem(
          STORED_KEYS.postedToday,
          JSON.stringify({ date: new Date().toDateString(), count: postsToday(storage) + 1 }),
        );
      } catch {
        console.warn("[post-quota] failed to persist today's post count");
      }
    },
    canPostMore: (cap = 10) => postsToday(storage) < clampCap(cap),
    postsRemaining: (cap = 10) => Math.max(0, clampCap(cap) - postsToday(storage)),
  };
}

let installed: Partial<PostingEngine> | null = null;

/** The posting engine puts its lock, quota and batch runner in place here. */
export function installBackgroundPostingEngine(next: Partial<PostingEngine> | null): void {
  installed = next;
}

export function backgroundPostingEngine(): PostingEngine {
  return { ...storedPostingEngine(), ...(installed ?? {}) };
}
