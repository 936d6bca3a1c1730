// The checklist's probes: the extension, then the marketplace session through it.

import { STORED_KEYS } from '../../shared/stores/storedKeys';

export interface OnboardingStatus {
  extensionConnected: boolean;
  extensionChecking: boolean;
  fbLoggedIn: boolean;
  fbChecking: boolean;
  fbCheckFailed: boolean;
  hasPosted: boolean;
}

export const INITIAL_STATUS: OnboardingStatus = {
  extensionConnected: false,
  extensionChecking: true,
  fbLoggedIn: false,
  fbChecking: false,
  fbCheckFailed: false,
  hasPosted: false,
};

export const STATUS_POLL_MS = 5_000;

export interface StatusProbes {
  extensionStatus: () => Promise<{ connected?: unknown } | null>;
  fbSession: () => Promise<{ loggedIn?: unknown; error?: unknown } | null>;
}

type Update = (change: Partial<OnboardingStatus>) => void;

export async function checkStatus(probes: StatusProbes, update: Update): Promise<void> {
  update({ extensionChecking: true });
  let connected: boolean;
  try {
    connected = (await probes.extensionStatus())?.connected === true;
  } catch {
    connected = false;
  }
  if (!connected) {
    update({
      extensionConnected: false,
      extensionChecking: false,
      fbLoggedIn: false,
      fbChecking: false,
      fbCheckFailed: false,
    });
    return;
  }
  update({ extensionConnected: true, extensionChecking: false, fbChecking: true });
  try {
    const session = await probes.fbSession();
    const loggedIn = session?.loggedIn === true;
    const error = session?.error;
    update({
      fbLoggedIn: loggedIn,
      fbCheckFailed: !loggedIn && typeof error === 'string' && error !== '',
      fbChecking: false,
    });
  } catch {
    update({ fbLoggedIn: false, fbCheckFailed: true, fbChecking: false });
  }
}

/** True when the stored posting history holds at least one entry. */
export function hasPostingHistory(storage: Storage = localStorage): boolean {
  try {
    const list: unknown = JSON.parse(storage.getItem(STORED_KEYS.postingHistory) ?? 'null');
    return Array.isArray(list) && list.length > 0;
  } catch {
    return false;
  }
}
