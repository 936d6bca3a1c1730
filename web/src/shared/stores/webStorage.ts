// Readers treat a missing or unreadable value as the default.

export function readJson<T>(key: string, fallback: T, storage: Storage = localStorage): T {
  try {
    const raw = storage.getItem(key);
    if (raw === null) return fallback;
    return JSON.parse(raw) as T;
  } catch {
    return fallback;
  }
}

/** A stored JSON object, or null when the value is missing, unreadable or not an object. */
export function readRecord(key: string, storage: Storage = localStorage): Record<string, unknown> | null {
  const value = readJson<unknown>(key, null, storage);
  return value && typeof value === 'object' && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

export function readText(key: string, storage: Storage = localStorage): string | null {
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes without a guard: a refused write reaches the caller. */
export function writeJson(key: string, value: unknown, storage: Storage = localStorage): void {
  storage.setItem(key, JSON.stringify(value));
}

export function removeKey(key: string, storage: Storage = localStorage): void {
  try {
    storage.removeItem(key);
  } catch {
    // Nothing to do when storage itself is unavailable.
  }
}
