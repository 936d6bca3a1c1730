// Stores whose state survives page loads as {state, version: 0} under the store's name.
import { create, type StateCreator } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';

export const PERSIST_VERSION = 0;

/**
 * Web storage for persisted stores. A record of another version, or one that does not parse, is not
 * used. `onWriteError` lets a store skip a write that storage refuses; without it the error propagates.
 */
export function persistedRecordStorage<P>(
  onWriteError?: (error: unknown) => void,
  storage: () => Storage = () => localStorage,
): PersistStorage<P> {
  return {
    getItem: (name) => {
      try {
        const raw = storage().getItem(name);
        if (raw === null) return null;
        const record = JSON.parse(raw) as StorageValue<P> | null;
        if (!record || typeof record !== 'object' || record.version !== PERSIST_VERSION) return null;
        return record;
      } catch {
        return null;
      }
    },
    setItem: (name, value) => {
      const text = JSON.stringify({ state: value.state, version: value.version ?? PERSIST_VERSION });
      if (!onWriteError) {
        storage().setItem(name, text);
        return;
      }
      try {
        storage().setItem(name, text);
      } catch (error) {
        onWriteError(error);
      }
    },
    removeItem: (name) => storage().removeItem(name),
  };
}

/** A persisted store: `keep` picks the stored fields; stored fields win over the initial state. */
export function createPersistedStore<S extends object, P>(
  name: string,
  initializer: StateCreator<S, [['zustand/persist', unknown]], []>,
  keep: (state: S) => P,
  storage: PersistStorage<P> = persistedRecordStorage<P>(),
) {
  return create<S>()(persist(initializer, { name, version: PERSIST_VERSION, partialize: keep, storage }));
}
