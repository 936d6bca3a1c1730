// The agent's public profile row: read back, merged into the local profile, pushed when the
// backend has none yet.
import { getBackendProjectUrl } from '../config/settings';
import { readAgentProfile, saveAgentProfile, type AgentProfile } from '../profile/agentProfile';
import { pushAgentProfile, REMOTE_TIMEOUT_MS } from '../profile/agentProfileRemote';

const ROW_FIELDS: readonly [string, keyof AgentProfile][] = [
  ['brokerage', 'brokerage'],
  ['headshot_url', 'headshotUrl'],
  ['phone_public', 'phonePublic'],
  ['phone_private', 'phone'],
  ['booking_url', 'bookingUrl'],
  ['cal_com_event_url', 'calComEventUrl'],
];

const filled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== '';

export function rowToProfile(row: Record<string, unknown>): AgentProfile {
  const out: AgentProfile = {};
  if (filled(row.display_name)) {
    out.displayName = row.display_name;
    out.firstName = row.display_name;
  }
  for (const [column, field] of ROW_FIELDS) {
    const v = row[column];
    if (filled(v)) out[field] = v;
  }
  return out;
}

export async function pullAgentProfile(
  userId: string,
  accessToken: string,
  anonKey: string,
  fetchImpl: typeof fetch = fetch,
): Promise<AgentProfile | null> {
  try {
    const url =
      `${getBackendProjectUrl()}/rest/v1/agent_profiles?user_id=eq.${encodeURIComponent(userId)}` +
      '&select=*&limit=1';
    const response = await fetchImpl(url, {
      headers: { apikey: anonKey, Authorization: `Bearer ${accessToken}` },
      signal: AbortSignal.timeout(REMOTE_TIMEOUT_MS),
    });
    if (!response.ok) return null;
    const rows: unknown = await response.json();
    if (!Array.isArray(rows) || rows.length === 0 || !rows[0] || typeof rows[0] !== 'object') return null;
    return saveAgentProfile({ ...readAgentProfile(), ...rowToProfile(rows[0] as Record<string, unknown>) });
  } catch {
    return null;
  }
}

/** Run once per wired session; never fails. */
export async function syncAgentProfile(
  userId: string,
  accessToken: string,
  anonKey: string,
  accountEmail?: string | null,
): Promise<void> {
  const pulled = await pullAgentProfile(userId, accessToken, anonKey);
  if (pulled) return;
  const local = readAgentProfile();
  if (local.firstName || local.brokerage || local.bookingUrl) {
    await pushAgentProfile(local, userId, accessToken, anonKey, accountEmail);
  }
}
