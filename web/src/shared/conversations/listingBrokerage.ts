// The brokerage a buyer is told about is the listing's own; the agent's is only the fallback for a
// listing we cannot find or that names none.
import { textOf, type ListingRecord } from '../listings/types';

export interface ListingRef {
  mlsId?: string;
  address?: string;
}

const key = (text: string) =>
  text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();

function refersTo(listing: ListingRecord, ref: ListingRef): boolean {
  const mls = key(ref.mlsId ?? '');
  if (mls !== '' && [listing.mls_number, listing.mls_id].some((v) => key(textOf(v)) === mls)) return true;
  const address = key(ref.address ?? '');
  const street = key(textOf(listing.address));
  if (address === '' || street === '') return false;
  if (address === street) return true;
  // "12 Elm St, Mesa, AZ" names the listing at 12 Elm St in Mesa.
  const city = key(textOf(listing.city));
  return city !== '' && (address === `${street} ${city}` || address.startsWith(`${street} ${city} `));
}

export function listingBrokerageFor(
  listings: readonly ListingRecord[],
  ref: ListingRef,
  agentBrokerage: string | undefined,
): string | undefined {
  const listing = listings.find((l) => refersTo(l, ref));
  const own = listing ? (textOf(listing.brokerage) || textOf(listing.listing_brokerage)).trim() : '';
  return own || agentBrokerage;
}
