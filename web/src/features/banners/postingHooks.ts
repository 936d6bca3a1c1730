// What the posting banner needs of the posting engine: the lock, the cancel flag and the daily
// counter. The engine installs its own; until then the stored lock and counter are used directly.
import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson, removeKey } from '../../shared/stores/webStorage';

export interface PostingLockView {
  type?: string;
  startedAt?: string;
  ownerId?: string;
  totalPosts?: number;
  listingAddresses?: Record<string, string>;
}

export interface PostingHooks {
  readPostingLock: () => PostingLockView | null;
  releasePostingLock: () => void;
  cancelPostingBatch: () => void;
  countPost: () => void;
}

function storedLock(): PostingLockView | null {
  const value = readJson<unknown>(STORED_KEYS.postingLock, null);
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as PostingLockView) : null;
}

function countStoredPost(): void {
  const today = new Date().toDateString();
  const record = readJson<{ date?: unknown; count?: unknown } | null>(STORED_KEYS.postedToday, null);
  const count =
    record && record.date === today && typeof record.count === 'number' && record.count >= 0
      ? record.count
      : 0;
  try {
    localStorage.setItem(STORED_KEYS.postedToday, JSON.stringify({ date: today, count: count + 1 }));
  } catch {
    console.warn("[post-quota] failed to persist today's post count");
  }
}

const storedHooks: PostingHooks = {
  readPostingLock: storedLock,
  releasePostingLock: () => {
    removeKey(STORED_KEYS.postingLock);
    dispatchSignal(DOM_SIGNALS.postingLockChanged);
  },
  cancelPostingBatch: () => {},
  countPost: countStoredPost,
};

let hooks: PostingHooks = storedHooks;

export function installPostingHooks(next: Partial<PostingHooks> | null): void {
  hooks = next ? { ...storedHooks, ...next } : storedHooks;
}

export function postingHooks(): PostingHooks {
  return hooks;
}
