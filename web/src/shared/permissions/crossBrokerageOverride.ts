// The agent's standing override of the per-listing permission check, with its paper trail.
import { STORED_KEYS } from '../stores/storedKeys';

export const OVERRIDE_PHRASE = 'F eirmbdzilb tql ulvqtp nlyrpvcczmuxca';

export type CrossBrokerageOverride =
  | { enabled: false }
  | { enabled: true; acknowledgedAt: string; acknowledgedBy: string; confirmationText: string };

export function readOverride(storage: Storage = localStorage): CrossBrokerageOverride {
  try {
    const raw = storage.getItem(STORED_KEYS.settingsCrossBrokerageOverride);
    const v = raw ? (JSON.parse(raw) as Partial<CrossBrokerageOverride> & Record<string, unknown>) : null;
    if (
      v &&
      v.enabled === true &&
      typeof v.acknowledgedAt === 'string' &&
      typeof v.acknowledgedBy === 'string'
    ) {
      return {
        enabled: true,
        acknowledgedAt: v.acknowledgedAt,
        acknowledgedBy: v.acknowledgedBy,
        confirmationText: typeof v.confirmationText === 'string' ? v.confirmationText : '',
      };
    }
  } catch {
    // Unreadable: the override counts as off.
  }
  return { enabled: false };
}

export function enableOverride(userId: string, now: Date = new Date(), storage: Storage = localStorage) {
  const record: CrossBrokerageOverride = {
    enabled: true,
    acknowledgedAt: now.toISOString(),
    acknowledgedBy: userId,
    confirmationText: OVERRIDE_PHRASE,
  };
  try {
    storage.setItem(STORED_KEYS.settingsCrossBrokerageOverride, JSON.stringify(record));
  } catch {
    // The switch still answers for this page; storage refused to keep it.
  }
  return record;
}

export function disableOverride(storage: Storage = localStorage): CrossBrokerageOverride {
  const record: CrossBrokerageOverride = { enabled: false };
  try {
    storage.setItem(STORED_KEYS.settingsCrossBrokerageOverride, JSON.stringify(record));
  } catch {
    // As above.
  }
  return record;
}

export function isOverrideEnabled(storage: Storage = localStorage): boolean {
  return readOverride(storage).enabled;
}

/** Switches the override on only for the exact sentence (surrounding spaces aside). */
export function enableOverrideConfirmed(
  input: { confirmationText: string; userId: string },
  now: Date = new Date(),
  storage: Storage = localStorage,
): CrossBrokerageOverride {
  if (input.confirmationText.trim() !== OVERRIDE_PHRASE)
    throw new Error(`Confirmation text must be exactly: "${OVERRIDE_PHRASE}"`);
  return enableOverride(input.userId, now, storage);
}
