import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../stores/storedKeys';
import { readComplianceSettings } from './compliance';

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
  'calendarProvider',
  'calendarLastBookingAt',
] as const;

export type AgentProfileField = (typeof AGENT_PROFILE_FIELDS)[number];
export type AgentProfile = Partial<Record<AgentProfileField, string>>;

const nonEmpty = (v: unknown): string | undefined =>
  typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined;

/** Keeps only the known fields, as non-empty trimmed texts. */
export function cleanAgentProfile(value: unknown): AgentProfile {
  const out: AgentProfile = {};
  if (!value || typeof value !== 'object') return out;
  for (const field of AGENT_PROFILE_FIELDS) {
    const v = nonEmpty((value as Record<string, unknown>)[field]);
    if (v !== undefined) out[field] = v;
  }
  return out;
}

/** The stored profile exactly as saved, without the compliance settings' completions. */
export function readStoredAgentProfile(): AgentProfile {
  try {
    const raw = localStorage.getItem(STORED_KEYS.agentProfile);
    return raw ? cleanAgentProfile(JSON.parse(raw)) : {};
  } catch {
    return {};
  }
}

/**
 * The stored profile, completed from the compliance settings: older installs kept the licence and
 * brokerage there, and the brokerage licence entered there wins.
 */
export function readAgentProfile(): AgentProfile {
  const profile = readStoredAgentProfile();
  const compliance = readComplianceSettings();
  if (!profile.licenseNumber) {
    const v = nonEmpty(compliance.agentLicense);
    if (v) profile.licenseNumber = v;
  }
  if (!profile.brokerage) {
    const v = nonEmpty(compliance.brokerageName);
    if (v) profile.brokerage = v;
  }
  const brokerageLicense = nonEmpty(compliance.brokerageLicense);
  if (brokerageLicense) profile.brokerageLicense = brokerageLicense;
  return profile;
}

/** "First Last", else the display name; empty when neither is set. */
export function agentDisplayName(profile: AgentProfile): string {
  return `${profile.firstName ?? ''} ${profile.lastName ?? ''}`.trim() || (profile.displayName ?? '').trim();
}

export function saveAgentProfile(profile: AgentProfile): AgentProfile {
  const clean = cleanAgentProfile(profile);
  try {
    localStorage.setItem(STORED_KEYS.agentProfile, JSON.stringify(clean));
  } catch {
    // A full or refused storage keeps the previous profile; the screen still shows the edit.
    return clean;
  }
  dispatchSignal(DOM_SIGNALS.agentProfileUpdated, clean);
  return clean;
}
