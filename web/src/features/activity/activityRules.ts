// The Activity page's summaries: the posting leaderboard, the permission network, retry-all, the queue.

export const RETRY_WINDOW_MS = 1_209_600_000;
export const STUCK_MS = 300_000;
const DAY = 86_400_000;

export interface HistoryEntry {
  id?: string;
  date?: string;
  successCount?: number;
  failedCount?: number;
  cancelledCount?: number;
  reviewCount?: number;
  successListings?: string[];
  failedListings?: string[];
  listings?: { id?: string; address?: string; status?: string }[];
  retryableIds?: string[];
  /** Set on the record a run keeps of itself: running, finished or interrupted. */
  run?: { state?: string };
}

export interface LeaderboardRow {
  listingId: string;
  totalPosts: number;
  successPosts: number;
  failedPosts: number;
  successRate: number;
  lastPostedAt: string | null;
}

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
const roundless = (key: string) => key.replace(/__round\d+$/, '');

export function leaderboard(history: readonly HistoryEntry[]): LeaderboardRow[] {
  const rows = new Map<string, LeaderboardRow>();
  const count = (key: string, ok: boolean, date: string | undefined) => {
    const id = roundless(key);
    let row = rows.get(id);
    if (!row) {
      row = {
        listingId: id,
        totalPosts: 0,
        successPosts: 0,
        failedPosts: 0,
        successRate: 0,
        lastPostedAt: null,
      };
      rows.set(id, row);
    }
    row.totalPosts += 1;
    if (ok) row.successPosts += 1;
    else row.failedPosts += 1;
    row.successRate = row.successPosts / row.totalPosts;
    if (date && (!row.lastPostedAt || Date.parse(date) > Date.parse(row.lastPostedAt)))
      row.lastPostedAt = date;
  };
  for (const entry of history) {
    for (const key of texts(entry.successListings)) count(key, true, entry.date);
    for (const key of texts(entry.failedListings)) count(key, false, entry.date);
  }
  return [...rows.values()].sort((a, b) => b.totalPosts - a.totalPosts);
}

export function postedAge(iso: string | null, now: number = Date.now()): string {
  const at = iso ? Date.parse(iso) : Number.NaN;
  if (Number.isNaN(at)) return '—';
  const days = Math.floor((now - at) / DAY);
  if (days <= 0) return 'today';
  if (days === 1) return 'yesterday';
  if (days < 7) return `${days}d ago`;
  if (days < 30) return `${Math.floor(days / 7)}w ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

export function rateColour(rate: number): string {
  if (rate >= 0.8) return 'var(--success)';
  if (rate >= 0.5) return '#eab308';
  return 'var(--danger)';
}

export interface PermissionRequest {
  id?: string;
  granter_email?: string | null;
  granter_name?: string | null;
  status?: string | null;
  scope?: string | null;
  created_at?: string | null;
  responded_at?: string | null;
}

export interface NetworkRow {
  email: string;
  name: string;
  totalRequests: number;
  approved: number;
  denied: number;
  pending: number;
  approvalRate: number;
  meanResponseMs: number;
  lastInteractionAt: string | null;
  hasBlanket: boolean;
}

export function permissionNetwork(requests: readonly PermissionRequest[]): NetworkRow[] {
  const rows = new Map<string, NetworkRow & { responses: number[] }>();
  for (const r of requests) {
    const email = (r.granter_email ?? '').trim().toLowerCase();
    if (!email) continue;
    let row = rows.get(email);
    if (!row) {
      row = {
        email,
        name: '',
        totalRequests: 0,
        approved: 0,
        denied: 0,
        pending: 0,
        approvalRate: 0,
        meanResponseMs: 0,
        lastInteractionAt: null,
        hasBlanket: false,
        responses: [],
      };
      rows.set(email, row);
    }
    if (!row.name && r.granter_name?.trim()) row.name = r.granter_name.trim();
    row.totalRequests += 1;
    if (r.status === 'approved') row.approved += 1;
    else if (r.status === 'denied') row.denied += 1;
    else if (r.status === 'pending') row.pending += 1;
    if (r.status === 'approved' && (r.scope === 'blanket_agent' || r.scope === 'blanket_brokerage'))
      row.hasBlanket = true;
    const created = r.created_at ? Date.parse(r.created_at) : Number.NaN;
    const responded = r.responded_at ? Date.parse(r.responded_at) : Number.NaN;
    if (!Number.isNaN(created) && !Number.isNaN(responded)) row.responses.push(responded - created);
    if (r.created_at && (!row.lastInteractionAt || r.created_at > row.lastInteractionAt))
      row.lastInteractionAt = r.created_at;
  }
  return [...rows.values()]
    .map(({ responses, ...row }) => ({
      ...row,
      name: row.name || row.email,
      approvalRate: row.approved / row.totalRequests,
      meanResponseMs: responses.length ? responses.reduce((a, b) => a + b, 0) / responses.length : 0,
    }))
    .sort((a, b) => b.approvalRate - a.approvalRate || b.approved - a.approved);
}

export function responseDuration(ms: number): string {
  const minutes = ms / 60_000;
  if (minutes < 60) return `${Math.round(minutes)}m`;
  const hours = minutes / 60;
  if (hours < 48) return `${hours.toFixed(1)}h`;
  return `${(hours / 24).toFixed(1)}d`;
}

export function retryAll(
  history: readonly HistoryEntry[],
  now: number = Date.now(),
): { ids: string[]; sessions: number } {
  const ids = new Set<string>();
  let sessions = 0;
  for (const entry of history) {
    const at = entry.date ? Date.parse(entry.date) : Number.NaN;
    const retryable = texts(entry.retryableIds);
    if (Number.isNaN(at) || now - at > RETRY_WINDOW_MS || retryable.length === 0) continue;
    sessions += 1;
    for (const id of retryable) ids.add(id);
  }
  return { ids: [...ids], sessions };
}

export type QueueStatus = 'pending' | 'posting' | 'success' | 'error' | 'cancelled';

export interface QueueRow {
  key: string;
  address: string;
  status: QueueStatus;
  message?: string;
  since: number;
}

export interface ProgressEvent {
  status?: string;
  listingId?: string;
  success?: boolean;
  message?: string;
}

const rowFor = (row: QueueRow, listingId: string) =>
  row.key === listingId || row.key.startsWith(`${listingId}__round`);

/** The queue after one progress event; rows are never reordered. */
export function applyProgress(rows: readonly QueueRow[], event: ProgressEvent, now: number): QueueRow[] {
  const next = [...rows];
  if (event.status === 'cancelled')
    return next.map((r) =>
      r.status === 'pending' || r.status === 'posting' ? { ...r, status: 'cancelled', since: now } : r,
    );
  if (!event.listingId) return next;
  const id = event.listingId;
  if (event.status === 'posting') {
    const i = next.findIndex((r) => rowFor(r, id) && r.status === 'pending');
    if (i >= 0) next[i] = { ...next[i]!, status: 'posting', message: event.message, since: now };
  } else if (event.status === 'posted') {
    const i = next.findIndex((r) => rowFor(r, id) && (r.status === 'posting' || r.status === 'pending'));
    if (i >= 0)
      next[i] = {
        ...next[i]!,
        status: event.success ? 'success' : 'error',
        message: event.message,
        since: now,
      };
  }
  return next;
}

export function isStuck(row: QueueRow, now: number): boolean {
  return (row.status === 'pending' || row.status === 'posting') && now - row.since > STUCK_MS;
}
