import { useListingsStore } from '../stores/listingsStore';
import { SIGN_OUT_KEYS } from '../stores/storedKeys';
import { removeKey } from '../stores/webStorage';

/** What sign-out removes from the page's storage; profile, quota and acceptances stay. */
export function clearAccountData(): void {
  // The store writes its emptied cache back; the key removal below must come after it.
  useListingsStore.getState().clearAll();
  for (const key of SIGN_OUT_KEYS) removeKey(key);
  try {
    sessionStorage.clear();
  } catch {
    // Session storage unavailable: nothing to clear.
  }
}
