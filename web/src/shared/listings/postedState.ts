// Whether an MLS listing is on the marketplace: the backend's listings table does not learn of the
// page's own posts, so the live rows that link to an MLS listing carry its posted time.
import { idOf, textOf, type ListingRecord } from './types';

function newer(a: string, b: string): string {
  if (a === '') return b;
  if (b === '') return a;
  return Date.parse(b) > Date.parse(a) ? b : a;
}

/** The MLS rows, each with the newest `posted_at` of itself and the live rows linked to it. */
export function withPostedState(
  mls: readonly ListingRecord[],
  live: readonly ListingRecord[],
): ListingRecord[] {
  // A live row links by the MLS listing's id (the page's own posts) or by its MLS number.
  const byId = new Map<string, string>();
  const byNumber = new Map<string, string>();
  for (const row of live) {
    const postedAt = textOf(row.posted_at);
    if (postedAt === '') continue;
    const id = textOf(row.mls_id);
    if (id) byId.set(id, newer(byId.get(id) ?? '', postedAt));
    const number = textOf(row.mls_number);
    if (number) byNumber.set(number, newer(byNumber.get(number) ?? '', postedAt));
  }
  if (byId.size === 0 && byNumber.size === 0) return [...mls];
  return mls.map((row) => {
    const own = textOf(row.posted_at);
    const linked = newer(byId.get(idOf(row)) ?? '', byNumber.get(textOf(row.mls_number)) ?? '');
    const postedAt = newer(own, linked);
    return postedAt === own ? row : { ...row, posted_at: postedAt };
  });
}
