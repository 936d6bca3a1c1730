import { createPersistedStore } from '../../shared/stores/persistedStore';
import { STORE_NAMES } from '../../shared/stores/storedKeys';

interface TriagePrefs {
  hideScams: boolean;
  setHideScams: (hide: boolean) => void;
}

export const useTriagePrefs = createPersistedStore<TriagePrefs, { hideScams: boolean }>(
  STORE_NAMES.triagePrefs,
  (set) => ({ hideScams: false, setHideScams: (hideScams) => set({ hideScams }) }),
  (s) => ({ hideScams: s.hideScams }),
);
