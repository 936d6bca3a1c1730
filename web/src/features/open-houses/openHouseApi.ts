// The open-house tables on the hosted backend, reached directly with the signed-in user's token.
import { adoptBackendConfig, getBackendProjectUrl } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import type { OpenHouseRecord } from './openHouseStore';

export async function fetchAnonKey(): Promise<string | null> {
  try {
    const config = await ipc_api.getConfig();
    adoptBackendConfig(config ?? {});
    const key = config?.supabaseAnonKey;
    return typeof key === 'string' && key !== '' ? key : null;
  } catch {
    return null;
  }
}

function headers(token: string, key: string, extra: Record<string, string> = {}): Record<string, string> {
  return { Authorization: `Bearer ${token}`, apikey: key, ...extra };
}

const rest = (path: string) => `${getBackendProjectUrl()}/rest/v1/${path}`;
const JSON_TYPE = { 'Content-Type': 'application/json' };

export async function loadOpenHouses(
  userId: string,
  token: string,
  key: string,
): Promise<OpenHouseRecord[] | null> {
  const url = rest(
    `open_houses?select=*&agent_id=eq.${encodeURIComponent(userId)}&order=event_start.desc&limit=100`,
  );
  const response = await fetch(url, { headers: headers(token, key) });
  if (!response.ok) return null;
  const rows: unknown = await response.json();
  return Array.isArray(rows) ? (rows as OpenHouseRecord[]) : null;
}

export function patchOpenHouseStatus(
  id: string,
  status: string,
  token: string,
  key: string,
): Promise<Response> {
  return fetch(rest(`open_houses?id=eq.${encodeURIComponent(id)}`), {
    method: 'PATCH',
    headers: headers(token, key, JSON_TYPE),
    body: JSON.stringify({ status }),
  });
}

export function cancelQueuedPosts(id: string, token: string, key: string): Promise<Response> {
  return fetch(rest(`open_house_posts?open_house_id=eq.${encodeURIComponent(id)}&status=eq.queued`), {
    method: 'PATCH',
    headers: headers(token, key, JSON_TYPE),
    body: JSON.stringify({ status: 'cancelled' }),
  });
}

export function insertOpenHouse(row: object, token: string, key: string): Promise<Response> {
  return fetch(rest('open_houses?select=*'), {
    method: 'POST',
    headers: headers(token, key, { ...JSON_TYPE, Prefer: 'return=representation' }),
    body: JSON.stringify(row),
  });
}

export function insertOpenHousePosts(rows: object[], token: string, key: string): Promise<Response> {
  return fetch(rest('open_house_posts'), {
    method: 'POST',
    headers: headers(token, key, { ...JSON_TYPE, Prefer: 'return=minimal' }),
    body: JSON.stringify(rows),
  });
}
