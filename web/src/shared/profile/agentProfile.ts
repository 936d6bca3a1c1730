import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../stores/storedKeys';

export const AGENT_PROFILE_FIELDS = [
  'firstName',
  'lastName',
  'displayName',
  'brokerage',
  'city',
  'phone',
  'phonePublic',
  'email',
  'licenseNumber',
  'brokerageLicense',
  'bookingUrl',
  'calComEventUrl',
  'headshotUrl',
] as const;

export type AgentProfile = Partial<Record<(typeof AGENT_PROFILE_FIELDS)[number], string>>;

/** Keeps only the known fields, as non-empty trimmed texts. */
export function cleanAgentProfile(value: unknown): AgentProfile {
  const out: AgentProfile = {};
  if (!value || typeof value !== 'object') return out;
  for (const field of AGENT_PROFILE_FIELDS) {
    const v = (value as Record<string, unknown>)[field];
    if (typeof v === 'string' && v.trim() !== '') out[field] = v.trim();
  }
  return out;
}

export function readAgentProfile(): AgentProfile {
  try {
    const raw = localStorage.getItem(STORED_KEYS.agentProfile);
    return raw ? cleanAgentProfile(JSON.parse(raw)) : {};
  } catch {
    return {};
  }
}

export function saveAgentProfile(profile: AgentProfile): AgentProfile {
  const clean = cleanAgentProfile(profile);
  localStorage.setItem(STORED_KEYS.agentProfile, JSON.stringify(clean));
  dispatchSignal(DOM_SIGNALS.agentProfileUpdated, clean);
  return clean;
}
