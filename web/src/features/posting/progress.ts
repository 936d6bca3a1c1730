// The progress panel's rules: one row per post key, moved along by the engine's progress events,
// and the run result handed to the page when the batch ends.
export type PanelRowStatus = 'pending' | 'posting' | 'success' | 'error' | 'needs_review' | 'cancelled';

export interface PanelRow {
  id: string;
  address: string;
  status: PanelRowStatus;
  message?: string;
  errorDetail?: string;
  percent: number;
}

export interface PanelState {
  rows: PanelRow[];
  current: number;
  total: number;
  message: string;
  isFinished: boolean;
}

export interface PanelEvent {
  status?: string;
  current?: number;
  total?: number;
  message?: string;
  listingId?: string;
  success?: boolean;
}

export interface RunResult {
  succeeded: number;
  failed: number;
  failedIds: string[];
  needsReview?: number;
  needsReviewIds?: string[];
  reviewMessage?: string;
  errorMessage?: string;
}

export const REVIEW_DEFAULT =
  'This post may have gone through — please check your Marketplace before retrying.';

const FINISHED: readonly PanelRowStatus[] = ['success', 'error', 'cancelled', 'needs_review'];

export function initialPanel(totalListings: number, listingAddresses: Record<string, string>): PanelState {
  return {
    rows: Object.entries(listingAddresses).map(([id, address]) => ({
      id,
      address,
      status: 'pending',
      percent: 0,
    })),
    current: 0,
    total: totalListings,
    message: 'Starting...',
    isFinished: false,
  };
}

function findRow(rows: readonly PanelRow[], listingId: string, allowed: readonly PanelRowStatus[]): number {
  const exact = rows.findIndex((r) => r.id === listingId && allowed.includes(r.status));
  if (exact >= 0) return exact;
  return rows.findIndex((r) => r.id.startsWith(`${listingId}__round`) && allowed.includes(r.status));
}

function change(rows: PanelRow[], at: number, patch: Partial<PanelRow>): PanelRow[] {
  if (at < 0) return rows;
  const copy = [...rows];
  copy[at] = { ...copy[at]!, ...patch };
  return copy;
}

export function applyPanelEvent(state: PanelState, event: PanelEvent): PanelState {
  const next: PanelState = { ...state };
  if (typeof event.current === 'number') next.current = event.current;
  if (typeof event.total === 'number') next.total = event.total;
  if (typeof event.message === 'string') next.message = event.message;
  const id = typeof event.listingId === 'string' && event.listingId !== '' ? event.listingId : null;
  switch (event.status) {
    case 'posting':
      if (id !== null)
        next.rows = change(next.rows, findRow(next.rows, id, ['pending']), {
          status: 'posting',
          message: event.message,
        });
      break;
    case 'posted':
      if (id !== null) {
        const at = findRow(next.rows, id, ['posting', 'pending']);
        next.rows =
          event.success === true
            ? change(next.rows, at, { status: 'success', percent: 100, message: event.message })
            : change(next.rows, at, { status: 'error', message: event.message, errorDetail: event.message });
      }
      break;
    case 'needs_review':
      if (id !== null)
        next.rows = change(next.rows, findRow(next.rows, id, ['posting', 'pending']), {
          status: 'needs_review',
          message: event.message,
          errorDetail: event.message,
        });
      break;
    case 'complete':
      next.isFinished = true;
      break;
    case 'error':
      next.rows = next.rows.map((r) =>
        r.status === 'pending' || r.status === 'posting'
          ? { ...r, status: 'error', message: event.message, errorDetail: event.message }
          : r,
      );
      next.isFinished = true;
      break;
    case 'cancelled':
      next.rows = next.rows.map((r) =>
        r.status === 'pending' || r.status === 'posting'
          ? { ...r, status: 'cancelled', message: 'Cancelled' }
          : r,
      );
      next.isFinished = true;
      break;
    default:
      break;
  }
  return next;
}

export function isRowFinished(row: PanelRow): boolean {
  return FINISHED.includes(row.status);
}

export function overallPercent(state: PanelState): number {
  if (state.rows.length === 0 || state.total === 0) return 0;
  const sum = state.rows.reduce((acc, r) => acc + (isRowFinished(r) ? 100 : r.percent), 0);
  return Math.min(100, Math.round(sum / state.rows.length));
}

function failureText(row: PanelRow): string {
  return (row.errorDetail || row.message || 'Unknown failure').trim();
}

/** The three most frequent distinct failure texts, most frequent first, with their counts. */
export function summariseFailures(rows: readonly PanelRow[]): string {
  const counts = new Map<string, number>();
  for (const row of rows) {
    if (row.status !== 'error') continue;
    const t = failureText(row);
    counts.set(t, (counts.get(t) ?? 0) + 1);
  }
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, 3)
    .map(([t, n]) => (n > 1 ? `${t} (${n}×)` : t))
    .join('  •  ');
}

export function runResultOf(state: PanelState): RunResult {
  const errors = state.rows.filter((r) => r.status === 'error');
  const review = state.rows.filter((r) => r.status === 'needs_review');
  const firstReview = review[0];
  const errorMessage = summariseFailures(state.rows);
  return {
    succeeded: state.rows.filter((r) => r.status === 'success').length,
    failed: errors.length,
    failedIds: errors.map((r) => r.id),
    needsReview: review.length,
    needsReviewIds: review.map((r) => r.id),
    reviewMessage: (firstReview && (firstReview.errorDetail || firstReview.message)) || REVIEW_DEFAULT,
    ...(errorMessage !== '' ? { errorMessage } : {}),
  };
}
