// Pure rules of the scheduled-post runner: the run list of repeated rounds and the next copy of a
// daily or weekly entry.

type Json = Record<string, unknown>;

export interface ScheduledPost extends Json {
  id?: unknown;
  listings?: unknown;
  scheduledFor?: unknown;
  scheduledEndTime?: unknown;
  status?: unknown;
  retryCount?: unknown;
  repeat?: unknown;
  isRepost?: unknown;
  postSettings?: unknown;
}

function photoTotal(listing: Json): number {
  return Array.isArray(listing.photo_urls) ? listing.photo_urls.length : 0;
}

/** Rounds outermost: every listing once per round, each round starting further into its photos. */
export function planRunList(listings: readonly Json[], times: number, photoCount: number): Json[] {
  if (!(times > 1)) return [...listings];
  const out: Json[] = [];
  for (let k = 0; k < times; k++) {
    for (const listing of listings) {
      const n = photoTotal(listing);
      let offset = k * photoCount;
      if (n === 0) offset = 0;
      else if (offset >= n) offset %= n;
      out.push({
        ...listing,
        _allowRepost: k > 0 || Boolean(listing._isRepost),
        _roundNumber: k,
        _photoOffset: offset,
        _maxPhotos: photoCount,
      });
    }
  }
  return out;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** The same clock text on the local calendar day `days` later. */
export function shiftLocalDate(text: string, days: number): string {
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) throw new Error(`Unreadable date: ${text}`);
  const moved = new Date(d.getFullYear(), d.getMonth(), d.getDate() + days);
  const t = text.indexOf('T');
  const clock = t >= 0 ? text.slice(t + 1) : '00:00:00';
  return `${moved.getFullYear()}-${pad2(moved.getMonth() + 1)}-${pad2(moved.getDate())}T${clock}`;
}

// What one occurrence learnt while it ran; the next starts without it.
const OCCURRENCE_FIELDS = ['completedAt', 'retryListingIds', 'repeatFrom', 'needsReviewIds'] as const;

export function repeatOf(post: ScheduledPost, newId: string, now: Date): ScheduledPost {
  const days = post.repeat === 'weekly' ? 7 : 1;
  // A retried entry's due time moved; its repeats keep the chosen slot.
  const slot = typeof post.repeatFrom === 'string' ? post.repeatFrom : String(post.scheduledFor);
  const next: ScheduledPost = {
    ...post,
    id: newId,
    status: 'pending',
    createdAt: now.toISOString(),
    retryCount: 0,
    scheduledFor: shiftLocalDate(slot, days),
  };
  for (const field of OCCURRENCE_FIELDS) delete next[field];
  if (typeof post.scheduledEndTime === 'string')
    next.scheduledEndTime = shiftLocalDate(post.scheduledEndTime, days);
  return next;
}
