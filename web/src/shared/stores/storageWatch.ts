import { DOM_SIGNALS, dispatchSignal } from './storedKeys';

export const ESTIMATED_QUOTA_BYTES = 5_000_000;
export const STORAGE_CHECK_INTERVAL_MS = 1_800_000;

export interface StorageUse {
  usedBytes: number;
  estimatedQuotaBytes: number;
  percentUsed: number;
}

/** Used space estimated as the characters of every key and value. */
export function measureStorage(storage: Storage = localStorage): StorageUse {
  try {
    let used = 0;
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key === null) continue;
      used += key.length + (storage.getItem(key)?.length ?? 0);
    }
    return {
      usedBytes: used,
      estimatedQuotaBytes: ESTIMATED_QUOTA_BYTES,
      percentUsed: (used / ESTIMATED_QUOTA_BYTES) * 100,
    };
  } catch {
    return { usedBytes: 0, estimatedQuotaBytes: ESTIMATED_QUOTA_BYTES, percentUsed: 0 };
  }
}

let stopCurrent: (() => void) | null = null;

function check(): void {
  const use = measureStorage();
  if (use.percentUsed > 85) dispatchSignal(DOM_SIGNALS.storageWarning, use);
}

export function startStorageWatch(): () => void {
  stopCurrent?.();
  check();
  const timer = setInterval(check, STORAGE_CHECK_INTERVAL_MS);
  const stop = () => {
    clearInterval(timer);
    if (stopCurrent === stop) stopCurrent = null;
  };
  stopCurrent = stop;
  return stop;
}
