// The agent's live marketplace listings: the page's own posting records merged with the backend's
// table of marketplace listings, completed from the MLS list where the MLS number matches.
import { readJson } from '../stores/webStorage';
import { STORED_KEYS } from '../stores/storedKeys';
import { idOf, numberOf, textOf, type ListingRecord } from './types';

export const LIVE_FETCH_TIMEOUT_MS = 90_000;
export const FB_FETCH_TIMEOUT_TEXT = 'FB listings fetch timed out after 90s';

const ALL_DIGITS = /^\d+$/;

function withoutFbPrefix(value: string): string {
  return value.startsWith('fb-') ? value.slice(3) : value;
}

function localRecord(raw: ListingRecord, all: readonly ListingRecord[]): ListingRecord {
  const mlsId = raw.mls_id;
  const sharing = mlsId === undefined || mlsId === null ? 1 : all.filter((r) => r.mls_id === mlsId).length;
  const fbPost = raw.facebook_post_id;
  const facebookId =
    fbPost !== undefined && fbPost !== null && fbPost !== ''
      ? String(fbPost)
      : typeof raw.id === 'string'
        ? withoutFbPrefix(raw.id)
        : typeof raw.id === 'number'
          ? String(raw.id)
          : '';
  return {
    ...raw,
    status: 'Posted',
    list_date: raw.posted_at,
    duplicate_count: Math.max(1, sharing),
    facebook_id: facebookId,
    brokerage: raw.brokerage ?? '',
    listing_agent: raw.listing_agent ?? '',
    listing_ref_id: raw.listing_ref_id ?? '',
  };
}

function backendRecord(row: ListingRecord): ListingRecord {
  const price = numberOf(row.price);
  return {
    id: textOf(row.id) || textOf(row.facebook_post_id),
    mls_number: textOf(row.mls_id),
    address: textOf(row.address) || textOf(row.title),
    city: '',
    state: '',
    zip_code: '',
    list_price: price,
    bedrooms: row.beds,
    bathrooms: row.baths,
    sqft: 0,
    property_type: '',
    brokerage: '',
    listing_agent: '',
    status: textOf(row.status) || 'active',
    photo_urls: [],
    list_date: textOf(row.created_at),
    posted_at: textOf(row.synced_at) || textOf(row.created_at),
    facebook_id: textOf(row.facebook_post_id),
    listing_ref_id: textOf(row.listing_ref_id),
  };
}

function withMlsDetails(record: ListingRecord, mlsByNumber: Map<string, ListingRecord>): ListingRecord {
  const number = textOf(record.mls_number) || textOf(record.mls_id);
  const mls = number ? mlsByNumber.get(number) : undefined;
  if (!mls) {
    const missing = textOf(record.city) === '' || textOf(record.zip_code) === '';
    return missing ? { ...record, _missingPostData: true } : record;
  }
  return {
    ...mls,
    id: record.id,
    facebook_id: record.facebook_id,
    posted_at: record.posted_at,
    post_number: record.post_number,
    duplicate_count: record.duplicate_count,
    status: record.status,
    mls_id: record.mls_id,
    list_price: numberOf(record.list_price) !== 0 ? record.list_price : mls.list_price,
    listing_ref_id: textOf(record.listing_ref_id) || textOf(mls.listing_ref_id) || '',
  };
}

export interface LiveListingsDeps {
  fetchFacebookListings: () => Promise<unknown>;
  mlsListings: readonly ListingRecord[];
  storage?: Storage;
}

export async function loadLiveListings(
  deps: LiveListingsDeps,
): Promise<{ listings: ListingRecord[]; fbFetchFailed: boolean }> {
  const storage = deps.storage ?? localStorage;
  const storedRaw = readJson<unknown>(STORED_KEYS.liveListings, [], storage);
  const stored = (Array.isArray(storedRaw) ? storedRaw : []).filter(
    (r): r is ListingRecord => !!r && typeof r === 'object',
  );
  const local = stored.map((r) => localRecord(r, stored));

  let backend: ListingRecord[] = [];
  let fbFetchFailed = false;
  try {
    const rows = await deps.fetchFacebookListings();
    backend = (Array.isArray(rows) ? rows : [])
      .filter((r): r is ListingRecord => !!r && typeof r === 'object')
      .map(backendRecord);
  } catch (error) {
    console.warn('[ListingsSync] FB listings fetch failed:', error);
    fbFetchFailed = true;
  }

  // A post recorded before its marketplace id was known takes the id the backend has for its address.
  const digitIdByAddress = new Map<string, string>();
  for (const b of backend) {
    const id = textOf(b.facebook_id);
    const address = textOf(b.address).toLowerCase();
    if (address && ALL_DIGITS.test(id) && !digitIdByAddress.has(address)) digitIdByAddress.set(address, id);
  }
  let corrected = false;
  const correctedIds = new Map<number, string>();
  local.forEach((record, i) => {
    if (ALL_DIGITS.test(textOf(record.facebook_id))) return;
    const id = digitIdByAddress.get(textOf(record.address).toLowerCase());
    if (!id) return;
    record.facebook_id = id;
    correctedIds.set(i, id);
    corrected = true;
  });
  if (corrected) {
    try {
      const fixed = stored.map((r, i) =>
        correctedIds.has(i) ? { ...r, facebook_post_id: correctedIds.get(i) } : r,
      );
      storage.setItem(STORED_KEYS.liveListings, JSON.stringify(fixed));
    } catch {
      // The next load corrects them again.
    }
  }

  const mlsByNumber = new Map<string, ListingRecord>();
  for (const m of deps.mlsListings) {
    const n = textOf(m.mls_number);
    if (n && !mlsByNumber.has(n)) mlsByNumber.set(n, m);
  }
  const localAddresses = new Set(local.map((r) => textOf(r.address).toLowerCase()));
  const dismissedRaw = readJson<unknown>(STORED_KEYS.dismissedListings, [], storage);
  const dismissed = new Set((Array.isArray(dismissedRaw) ? dismissedRaw : []).map(String));
  const listings = [...local, ...backend.filter((b) => !localAddresses.has(textOf(b.address).toLowerCase()))]
    .map((r) => withMlsDetails(r, mlsByNumber))
    .filter((r) => !dismissed.has(idOf(r)));
  return { listings, fbFetchFailed };
}
