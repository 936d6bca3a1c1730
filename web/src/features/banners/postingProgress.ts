// The posting banner's rules: rows per post key, progress events, and what a finished batch writes.
import type { ListingRecord } from '../../shared/listings/types';
import { numberOf, textOf } from '../../shared/listings/types';

// "review": the post may have gone out; the agent checks the Marketplace before posting it again.
export type RowStatus = 'pending' | 'posting' | 'success' | 'error' | 'review' | 'cancelled';
export interface PostRow {
  key: string;
  status: RowStatus;
  message?: string;
}

export interface ProgressEvent {
  status?: string;
  current?: number;
  total?: number;
  message?: string;
  listingId?: string;
  success?: boolean;
  facebookPostId?: string;
  listingRefId?: string;
}

export type BatchEnd = 'complete' | 'error' | 'cancelled';

export interface BannerState {
  current: number | null;
  total: number | null;
  message: string | null;
  rows: PostRow[];
  succeeded: string[];
  failed: string[];
  review: string[];
}

export const EMPTY_BANNER: BannerState = {
  current: null,
  total: null,
  message: null,
  rows: [],
  succeeded: [],
  failed: [],
  review: [],
};

const ROUND = '__round';

export function rowsFor(listingAddresses: Record<string, string> | undefined): PostRow[] {
  return Object.keys(listingAddresses ?? {}).map((key) => ({ key, status: 'pending' as const }));
}

/** Index of the row an event's listing id refers to, among rows in one of the allowed states. */
export function findRow(rows: readonly PostRow[], listingId: string, allowed: readonly RowStatus[]): number {
  const exact = rows.findIndex((r) => r.key === listingId);
  if (exact >= 0 && allowed.includes(rows[exact]!.status)) return exact;
  return rows.findIndex((r) => r.key.startsWith(`${listingId}${ROUND}`) && allowed.includes(r.status));
}

/** The listing id of a post key ("id__round1" → "id"). */
export function listingIdOfKey(key: string): string {
  return key.replace(/__round\d+$/, '');
}

export interface ProgressOutcome {
  state: BannerState;
  /** The post key that just succeeded (its live listing is to be recorded). */
  succeededKey?: string;
  ended?: BatchEnd;
}

export function applyProgress(state: BannerState, event: ProgressEvent): ProgressOutcome {
  let next: BannerState = { ...state };
  if (typeof event.current === 'number') next.current = event.current;
  if (typeof event.total === 'number') next.total = event.total;
  if (typeof event.message === 'string') next.message = event.message;
  let succeededKey: string | undefined;

  const id = typeof event.listingId === 'string' && event.listingId !== '' ? event.listingId : null;
  if (id !== null && event.status === 'posting') {
    const at = findRow(next.rows, id, ['pending']);
    if (at >= 0) next.rows = replaceRow(next.rows, at, { status: 'posting', message: event.message });
  } else if (id !== null && event.status === 'posted') {
    const at = findRow(next.rows, id, ['posting', 'pending']);
    if (at >= 0) {
      const key = next.rows[at]!.key;
      if (event.success === true) {
        next.rows = replaceRow(next.rows, at, { status: 'success', message: event.message });
        if (!next.succeeded.includes(key)) next.succeeded = [...next.succeeded, key];
        succeededKey = key;
      } else {
        next.rows = replaceRow(next.rows, at, { status: 'error', message: event.message });
        if (!next.failed.includes(key)) next.failed = [...next.failed, key];
      }
    }
  } else if (id !== null && event.status === 'needs_review') {
    const at = findRow(next.rows, id, ['posting', 'pending']);
    if (at >= 0) {
      const key = next.rows[at]!.key;
      next.rows = replaceRow(next.rows, at, { status: 'review', message: event.message });
      if (!next.review.includes(key)) next.review = [...next.review, key];
    }
  }
  if (event.status === 'cancelled') {
    next.rows = next.rows.map((r) =>
      r.status === 'pending' || r.status === 'posting' ? { ...r, status: 'cancelled' } : r,
    );
  }
  const ended =
    event.status === 'complete' || event.status === 'error' || event.status === 'cancelled'
      ? (event.status as BatchEnd)
      : undefined;
  next = { ...next };
  return { state: next, succeededKey, ended };
}

function replaceRow(rows: readonly PostRow[], at: number, change: Omit<PostRow, 'key'>): PostRow[] {
  const copy = [...rows];
  const row = copy[at]!;
  copy[at] = {
    key: row.key,
    status: change.status,
    ...(change.message !== undefined ? { message: change.message } : {}),
  };
  return copy;
}

export {
  historyEntry,
  MAX_HISTORY,
  prependHistory,
  type HistoryEntry,
  type HistoryStatus,
} from '../../shared/posting/history';

export interface LiveListingRecord {
  id: string;
  mls_id: string;
  mls_number: string;
  address: string;
  city: string;
  state: string;
  zip_code: string;
  list_price: number;
  bedrooms: number;
  bathrooms: number;
  sqft: number;
  property_type: string;
  brokerage: string;
  listing_agent: string;
  photo_urls: string[];
  posted_at: string;
  post_number: number;
  facebook_post_id: string;
  listing_ref_id: string;
}

export function liveListingRecord(
  listing: ListingRecord,
  listingId: string,
  existing: readonly unknown[],
  extra: { id: string; postedAt: string; facebookPostId?: string; listingRefId?: string },
): LiveListingRecord {
  const earlier = existing.filter(
    (r) => r !== null && typeof r === 'object' && (r as { mls_id?: unknown }).mls_id === listingId,
  ).length;
  const photos = Array.isArray(listing.photo_urls)
    ? listing.photo_urls.filter((p): p is string => typeof p === 'string')
    : [];
  return {
    id: extra.id,
    mls_id: listingId,
    mls_number: textOf(listing.mls_number),
    address: textOf(listing.address),
    city: textOf(listing.city),
    state: textOf(listing.state),
    zip_code: textOf(listing.zip_code),
    list_price: numberOf(listing.list_price),
    bedrooms: numberOf(listing.bedrooms),
    bathrooms: numberOf(listing.bathrooms),
    sqft: numberOf(listing.sqft),
    property_type: textOf(listing.property_type),
    brokerage: textOf(listing.brokerage),
    listing_agent: textOf(listing.listing_agent),
    photo_urls: photos,
    posted_at: extra.postedAt,
    post_number: earlier + 1,
    facebook_post_id: extra.facebookPostId ?? '',
    listing_ref_id: extra.listingRefId ?? '',
  };
}

export function notificationFor(
  end: BatchEnd,
  successes: number,
  failures: number,
): { title: string; body: string } {
  if (end === 'cancelled')
    return { title: 'Posting cancelled', body: 'Open the app to see what was already posted.' };
  if (end === 'error')
    return { title: 'Posting hit an error', body: 'Open the app to see the error and what to retry.' };
  if (failures === 0)
    return {
      title: `✓ Posted ${successes} listing${successes === 1 ? '' : 's'}`,
      body: 'All listings live on Facebook Marketplace.',
    };
  if (successes === 0)
    return { title: `✗ All ${failures} posts failed`, body: 'Open the app to retry the failures.' };
  return { title: `Posted ${successes}, ${failures} failed`, body: 'Open the app to retry the failures.' };
}

/** The strip's headline. */
export function headline(args: {
  cancelling: boolean;
  current: number;
  total: number;
  queued: number;
  minutes: number;
}): string {
  if (args.cancelling) return 'Cancelling...';
  let text = `Posting in progress — ${args.total - args.current} remaining`;
  if (args.queued > 0) text += ` (${args.queued} queued)`;
  if (args.minutes >= 1) text += ` · ${args.minutes} min`;
  return text;
}

export function progressPercent(current: number, total: number): number {
  return total > 0 ? Math.round((current / total) * 100) : 0;
}
