// The Control Center's read side of `event_log`: recent rows and the summaries computed from them.
import { getBackendProjectUrl } from '../config/settings';
import type { EventRow } from './eventLogger';

export async function fetchRecentEvents(
  accessToken: string,
  anonKey: string,
  options: { hoursBack?: number; limit?: number } = {},
  fetchImpl: typeof fetch = fetch,
  now: () => number = Date.now,
): Promise<EventRow[]> {
  const hoursBack = options.hoursBack ?? 6;
  const limit = options.limit ?? 500;
  const since = new Date(now() - hoursBack * 3_600_000).toISOString();
  const url =
    `${getBackendProjectUrl()}/rest/v1/event_log?select=*` +
    `&created_at=gt.${encodeURIComponent(since)}&order=created_at.desc&limit=${limit}`;
  const response = await fetchImpl(url, {
    headers: { apikey: anonKey, Authorization: `Bearer ${accessToken}`, 'Content-Type': 'application/json' },
  });
  if (!response.ok) {
    const body = await response.text().catch(() => '');
    throw new Error(`event_log fetch failed (HTTP ${response.status}): ${body.slice(0, 200)}`);
  }
  const rows: unknown = await response.json();
  return Array.isArray(rows) ? (rows as EventRow[]) : [];
}

export interface ActiveUser {
  userId: string;
  lastEventAt: string;
  lastAction: string;
  lastPath: string;
  eventCount: number;
}

/** Users seen in the last `minutes`; the first row of a user (the newest, given the order) describes them. */
export function activeUsers(
  events: readonly EventRow[],
  minutes = 5,
  now: number = Date.now(),
): ActiveUser[] {
  const cutoff = now - minutes * 60_000;
  const byUser = new Map<string, ActiveUser>();
  for (const e of events) {
    const at = Date.parse(e.created_at);
    if (!e.user_id || Number.isNaN(at) || at <= cutoff) continue;
    const seen = byUser.get(e.user_id);
    if (seen) {
      seen.eventCount += 1;
      continue;
    }
    const meta = e.metadata ?? {};
    const path = typeof meta.path === 'string' ? meta.path : typeof meta.url === 'string' ? meta.url : '';
    byUser.set(e.user_id, {
      userId: e.user_id,
      lastEventAt: e.created_at,
      lastAction: e.action,
      lastPath: path,
      eventCount: 1,
    });
  }
  return [...byUser.values()];
}

const CRASH_ACTIONS = new Set(['sidecar_crashed', 'react_error_boundary']);

export function crashEvents(events: readonly EventRow[]): EventRow[] {
  return events.filter((e) => CRASH_ACTIONS.has(e.action));
}

const count = (events: readonly EventRow[], action: string) =>
  events.filter((e) => e.action === action).length;

export function postStats(events: readonly EventRow[]): {
  started: number;
  succeeded: number;
  failed: number;
} {
  return {
    started: count(events, 'post.started'),
    succeeded: count(events, 'post.succeeded'),
    failed: count(events, 'post.failed'),
  };
}

export function aiStats(events: readonly EventRow[]): { started: number; completed: number } {
  return { started: count(events, 'ai.generate_started'), completed: count(events, 'ai.generate_completed') };
}

export interface UserHealth {
  userId: string;
  crashes: number;
  postFails: number;
  postSuccesses: number;
  lastSeenAt: string;
}

export function userHealth(events: readonly EventRow[]): UserHealth[] {
  const byUser = new Map<string, UserHealth>();
  for (const e of events) {
    if (!e.user_id) continue;
    let h = byUser.get(e.user_id);
    if (!h)
      byUser.set(
        e.user_id,
        (h = { userId: e.user_id, crashes: 0, postFails: 0, postSuccesses: 0, lastSeenAt: '' }),
      );
    if (CRASH_ACTIONS.has(e.action)) h.crashes += 1;
    if (e.action === 'post.failed') h.postFails += 1;
    if (e.action === 'post.succeeded') h.postSuccesses += 1;
    if (e.created_at > h.lastSeenAt) h.lastSeenAt = e.created_at;
  }
  return [...byUser.values()];
}

export function healthColour(summary: Pick<UserHealth, 'crashes' | 'postFails'>): 'red' | 'yellow' | 'green' {
  if (summary.crashes >= 3) return 'red';
  if (summary.crashes >= 1 || summary.postFails >= 5) return 'yellow';
  return 'green';
}
