// Which terms version each agent on this machine has accepted. Older builds kept one version for the
// whole machine; that acceptance belongs to the first agent seen after it (or to the agent whose
// acceptance is still waiting to be delivered), so a second agent still meets the gate.
import { readJson } from '../../shared/stores/webStorage';
import { STORED_KEYS } from '../../shared/stores/storedKeys';

type AcceptedByUser = Record<string, string>;

function acceptedByUser(): AcceptedByUser {
  const map = readJson<unknown>(STORED_KEYS.termsAcceptedByUser, null);
  return map && typeof map === 'object' && !Array.isArray(map) ? (map as AcceptedByUser) : {};
}

function machineWideVersion(): string | null {
  try {
    return localStorage.getItem(STORED_KEYS.termsAcceptedVersion);
  } catch {
    return null;
  }
}

function pendingUserId(): string | null {
  const pending = readJson<{ userId?: unknown } | null>(STORED_KEYS.tosPending, null);
  return typeof pending?.userId === 'string' ? pending.userId : null;
}

function store(map: AcceptedByUser): void {
  try {
    localStorage.setItem(STORED_KEYS.termsAcceptedByUser, JSON.stringify(map));
  } catch {
    // The gate may show again; the backend keeps the acceptance itself.
  }
}

export function recordTermsAccepted(userId: string, version: string): void {
  const map = acceptedByUser();
  const legacy = machineWideVersion();
  const owner = pendingUserId();
  // The older acceptance stays with its owner when another agent accepts first.
  if (Object.keys(map).length === 0 && legacy !== null && owner !== null && owner !== userId)
    map[owner] = legacy;
  store({ ...map, [userId]: version });
  try {
    localStorage.setItem(STORED_KEYS.termsAcceptedVersion, version);
  } catch {
    // As above.
  }
}

/** Whether the user has accepted `version`; claims an older machine-wide acceptance for its owner. */
export function hasAcceptedTerms(userId: string, version: string): boolean {
  const map = acceptedByUser();
  if (map[userId] !== undefined) return map[userId] === version;
  if (Object.keys(map).length > 0) return false;
  const legacy = machineWideVersion();
  if (legacy === null) return false;
  const owner = pendingUserId() ?? userId;
  if (owner !== userId) return false;
  store({ [userId]: legacy });
  return legacy === version;
}
