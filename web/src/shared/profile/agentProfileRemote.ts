// The agent's public profile row and headshot on the hosted backend.
import { getBackendProjectUrl } from '../config/settings';
import type { AgentProfile } from './agentProfile';

export const REMOTE_TIMEOUT_MS = 8_000;
export const MAX_HEADSHOT_BYTES = 3 * 1024 * 1024;
const HEADSHOT_TYPES: Record<string, string> = {
  'image/jpeg': 'jpg',
  'image/png': 'png',
  'image/webp': 'webp',
};

const orNull = (v: string | undefined) => (v && v.trim() !== '' ? v.trim() : null);

export function profileRow(profile: AgentProfile, userId: string, accountEmail: string | null | undefined) {
  return {
    user_id: userId,
    display_name: (profile.displayName ?? '').trim() || (profile.firstName ?? '').trim() || '',
    brokerage: (profile.brokerage ?? '').trim(),
    headshot_url: orNull(profile.headshotUrl),
    phone_public: orNull(profile.phonePublic),
    phone_private: orNull(profile.phone),
    email_private: orNull(accountEmail ?? undefined),
    booking_url: orNull(profile.bookingUrl),
    cal_com_event_url: orNull(profile.calComEventUrl),
  };
}

export async function pushAgentProfile(
  profile: AgentProfile,
  userId: string,
  accessToken: string,
  anonKey: string,
  accountEmail?: string | null,
): Promise<boolean> {
  try {
    const response = await fetch(`${getBackendProjectUrl()}/rest/v1/agent_profiles`, {
      method: 'POST',
      headers: {
        apikey: anonKey,
        Authorization: `Bearer ${accessToken}`,
        'Content-Type': 'application/json',
        Prefer: 'resolution=merge-duplicates,return=minimal',
      },
      body: JSON.stringify(profileRow(profile, userId, accountEmail)),
      signal: AbortSignal.timeout(REMOTE_TIMEOUT_MS),
    });
    return response.ok;
  } catch {
    return false;
  }
}

/** Uploads the photo and answers its public address; a "?v=" stamp makes a replaced photo load anew. */
export async function uploadHeadshot(
  file: Blob,
  userId: string,
  accessToken: string,
  anonKey: string,
): Promise<string> {
  if (file.size > MAX_HEADSHOT_BYTES) throw new Error('Max 3MB photo size');
  const extension = HEADSHOT_TYPES[file.type];
  if (!extension) throw new Error('Use JPG, PNG, or WEBP');
  const path = `${userId}/headshot.${extension}`;
  const base = getBackendProjectUrl();
  const response = await fetch(`${base}/storage/v1/object/agent-headshots/${path}`, {
    method: 'POST',
    headers: {
      apikey: anonKey,
      Authorization: `Bearer ${accessToken}`,
      'Content-Type': file.type,
      'x-upsert': 'true',
    },
    body: file,
  });
  if (!response.ok) throw new Error(`Upload failed: HTTP ${response.status}`);
  return `${base}/storage/v1/object/public/agent-headshots/${path}?v=${Date.now()}`;
}
