// Posting history entries, as the Posting History dialog and Activity read them from web storage.

export interface HistoryEntry {
  id: string;
  date: string;
  successCount: number;
  failedCount: number;
  cancelledCount: number;
  /** Posts that may have gone out: shown as to check, never offered for a retry. */
  reviewCount?: number;
  successListings: string[];
  failedListings: string[];
  reviewListings?: string[];
  listings: { id: string; address: string; status: HistoryStatus }[];
  retryableIds: string[];
}

export type HistoryStatus = 'success' | 'failed' | 'needs_review' | 'cancelled';

export const MAX_HISTORY = 50;

export function historyEntry(
  listingAddresses: Record<string, string>,
  succeeded: readonly string[],
  failed: readonly string[],
  id: string,
  date: string,
  reviewKeys: readonly string[] = [],
): HistoryEntry {
  const statusOf = (key: string): HistoryStatus =>
    succeeded.includes(key)
      ? 'success'
      : failed.includes(key)
        ? 'failed'
        : reviewKeys.includes(key)
          ? 'needs_review'
          : 'cancelled';
  const listings = Object.entries(listingAddresses).map(([key, address]) => ({
    id: key,
    address: typeof address === 'string' && address !== '' ? address : 'Unknown',
    status: statusOf(key),
  }));
  return { id, date, ...historyCounts(listings), listings };
}

type Counted = Pick<
  HistoryEntry,
  | 'successCount'
  | 'failedCount'
  | 'cancelledCount'
  | 'reviewCount'
  | 'reviewListings'
  | 'successListings'
  | 'failedListings'
  | 'retryableIds'
>;

/** The counts and lists an entry shows, from its posts; failed and skipped posts may be retried. */
export function historyCounts(listings: readonly { id: string; address: string; status: string }[]): Counted {
  const of = (status: HistoryStatus) => listings.filter((l) => l.status === status);
  const review = of('needs_review');
  return {
    successCount: of('success').length,
    failedCount: of('failed').length,
    cancelledCount: of('cancelled').length,
    ...(review.length > 0
      ? { reviewCount: review.length, reviewListings: review.map((l) => l.address) }
      : {}),
    successListings: of('success').map((l) => l.address),
    failedListings: of('failed').map((l) => l.address),
    retryableIds: [...of('failed'), ...of('cancelled')].map((l) => l.id),
  };
}

/** The stored history with the entry in front, cut to its cap; an unreadable list starts anew. */
export function prependHistory(stored: unknown, entry: HistoryEntry): unknown[] {
  const list = Array.isArray(stored) ? stored : [];
  return [entry, ...list].slice(0, MAX_HISTORY);
}

/** The word a history row shows for a run that did not end normally: still going, or cut short. */
export function runLabel(run: unknown): string {
  const state = run && typeof run === 'object' ? (run as { state?: unknown }).state : undefined;
  if (state === 'interrupted') return 'Interrupted';
  if (state === 'running') return 'In progress';
  return '';
}
