// Normalisation and de-duplication of the MLS rows that `fetch-listings` answers.
import { numberOf, textOf, type ListingRecord } from './types';

const BROKERAGE_RULES: readonly [(lower: string) => boolean, string][] = [
  [(s) => s.includes('sotheby'), "Sotheby's International Realty"],
  [(s) => s.startsWith('homesmart'), 'HomeSmart'],
  [(s) => s.includes('realty one'), 'Realty ONE Group'],
  [(s) => s.includes('coldwell banker'), 'Coldwell Banker'],
  [(s) => s.includes('keller williams'), 'Keller Williams'],
  [(s) => s.includes('re/max') || s.includes('remax'), 'RE/MAX'],
  [(s) => s.includes('berkshire hathaway'), 'Berkshire Hathaway'],
  [(s) => s.includes('west usa'), 'West USA Realty'],
  [(s) => s.includes('realty executives'), 'Realty Executives'],
  [(s) => s.includes('century 21'), 'Century 21'],
];

export function brokerageDisplayName(name: string): string {
  const trimmed = name.replace(/\s*\([^()]*\)\s*$/, '').trim();
  const lower = trimmed.toLowerCase();
  for (const [matches, display] of BROKERAGE_RULES) if (matches(lower)) return display;
  return trimmed;
}

const APARTMENT_TYPES = new Set(['condo', 'condominium', 'apartment', 'multi-family', 'multifamily']);
const TOWNHOUSE_TYPES = new Set(['townhouse', 'townhome']);

export function simplifyPropertyType(type: unknown): string {
  if (typeof type !== 'string') return 'House';
  const key = type.trim().toLowerCase();
  if (APARTMENT_TYPES.has(key)) return 'Apartment';
  if (TOWNHOUSE_TYPES.has(key)) return 'Townhouse';
  return 'House';
}

export function listingCategoryOf(category: unknown, priceType: unknown): unknown {
  if (category !== 'Residential Sale') return category;
  return priceType === 'monthly' ? 'Residential Lease' : category;
}

export function normalizeMlsRow(row: ListingRecord): ListingRecord {
  try {
    const out: ListingRecord = { ...row };
    if (typeof row.brokerage === 'string') out.brokerage = brokerageDisplayName(row.brokerage);
    out.property_type = simplifyPropertyType(row.property_type);
    out.listing_category = listingCategoryOf(row.listing_category, row.price_type);
    return out;
  } catch {
    return row;
  }
}

function part(value: unknown): string {
  return textOf(value).trim().toLowerCase();
}

export function dedupeKey(row: ListingRecord): string {
  const parts = [row.address, row.city, row.state, row.zip_code].map(part);
  if (parts.some((p) => p !== '')) return parts.join('|');
  const lat = row.geo_lat;
  const lon = row.geo_lon;
  if (lat !== undefined && lat !== null && lon !== undefined && lon !== null) return `geo:${lat}|${lon}`;
  const mls = row.mls_number;
  return `id:${mls !== undefined && mls !== null && mls !== '' ? String(mls) : String(row.id ?? '')}`;
}

function listTime(row: ListingRecord): number {
  const t = typeof row.list_date === 'string' ? Date.parse(row.list_date) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
}

function wins(candidate: ListingRecord, kept: ListingRecord): boolean {
  const a = listTime(candidate);
  const b = listTime(kept);
  if (a !== b) return a > b;
  return numberOf(candidate.list_price) > numberOf(kept.list_price);
}

/** One row per address; the later listing (then the dearer) wins, at the first one's position. */
export function dedupeListings(rows: readonly ListingRecord[]): ListingRecord[] {
  const order: string[] = [];
  const best = new Map<string, ListingRecord>();
  for (const row of rows) {
    const key = dedupeKey(row);
    const kept = best.get(key);
    if (!kept) {
      order.push(key);
      best.set(key, row);
    } else if (wins(row, kept)) best.set(key, row);
  }
  return order.map((key) => best.get(key)!);
}
