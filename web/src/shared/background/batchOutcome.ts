// What a finished batch did, entry by entry: the engine reports a listing's failure in its outcome
// instead of throwing, so every runner reads the outcome before it records anything.

import type { RunRecordEntry } from '../posting/runRecord';

type Json = Record<string, unknown>;

export interface BatchTally {
  /** Listing ids of the entries that went out, one per entry. */
  posted: string[];
  /** Entries that failed, with the error the engine reported. */
  failed: { id: string; error: string }[];
  /** Entries whose post may or may not have gone out: to check, never to repost blindly. */
  unverified: string[];
  /** Entries the batch never reached (a cancel). */
  skipped: number;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const NO_REASON = 'Posting failed without a specific reason.';

/** The id the engine reports an entry under. */
export function entryIdOf(listing: Json): string {
  if (typeof listing.id === 'string') return listing.id;
  if (typeof listing.mls_id === 'string') return listing.mls_id;
  return 'unknown';
}

/**
 * Sorts the outcome of a batch of `entries`. An answer without per-listing outcomes (a runner that
 * does not report them) counts every entry as posted, which is what such a runner means.
 */
export function tallyBatch(outcome: unknown, entries: readonly Json[]): BatchTally {
  const list =
    outcome && typeof outcome === 'object' && Array.isArray((outcome as Json).outcomes)
      ? ((outcome as Json).outcomes as unknown[])
      : null;
  if (!list) return { posted: entries.map(entryIdOf), failed: [], unverified: [], skipped: 0 };
  const tally: BatchTally = { posted: [], failed: [], unverified: [], skipped: 0 };
  for (const item of list) {
    if (!item || typeof item !== 'object') continue;
    const o = item as Json;
    const id = text(o.listing_id) || 'unknown';
    if (o.unverified === true) tally.unverified.push(id);
    else if (o.success === true) tally.posted.push(id);
    else tally.failed.push({ id, error: text(o.error) || NO_REASON });
  }
  tally.skipped = Math.max(
    0,
    entries.length - tally.posted.length - tally.failed.length - tally.unverified.length,
  );
  return tally;
}

/** Posts that count against the daily cap: those that went out and those that may have. */
export function cappedPosts(tally: BatchTally): number {
  return tally.posted.length + tally.unverified.length;
}

/** What a run did by its record: a post that was in flight when the run was cut short is to check. */
export function tallyOfRunRecord(record: Pick<RunRecordEntry, 'listings'>): BatchTally {
  const tally: BatchTally = { posted: [], failed: [], unverified: [], skipped: 0 };
  for (const post of record.listings) {
    const id = post.id.replace(/__round\d+$/, '');
    if (post.status === 'success') tally.posted.push(id);
    else if (post.status === 'failed') tally.failed.push({ id, error: NO_REASON });
    else if (post.status === 'needs_review' || post.status === 'posting') tally.unverified.push(id);
    else tally.skipped += 1;
  }
  return tally;
}
