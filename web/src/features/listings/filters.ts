// The Listings page's filters, options and per-row facts, as plain functions of the rows.
import type { PermissionState } from '../../shared/permissions/permissionStatus';
import { numberOf, textOf, type ListingRecord } from '../../shared/listings/types';

export type ListingsTab = 'live' | 'mls';

export interface ListingFilters {
  search: string;
  brokerage: string;
  state: string;
  city: string;
  category: string;
  property_type: string;
  beds: string;
  baths: string;
  min_price: string;
  max_price: string;
  permission: string;
  hideMlsLinked: boolean;
  favoritesOnly: boolean;
}

export const DEFAULT_FILTERS: Readonly<ListingFilters> = {
  search: '',
  brokerage: 'all',
  state: 'all',
  city: 'all',
  category: 'all',
  property_type: 'all',
  beds: 'all',
  baths: 'all',
  min_price: '',
  max_price: '',
  permission: 'all',
  hideMlsLinked: false,
  favoritesOnly: false,
};

export function filtersChanged(filters: ListingFilters): boolean {
  return JSON.stringify(filters) !== JSON.stringify(DEFAULT_FILTERS);
}

export interface FilterContext {
  tab: ListingsTab;
  favorites: ReadonlySet<string>;
  permissionOf: (listing: ListingRecord) => PermissionState;
}

const SEARCH_FIELDS = [
  'address',
  'mls_number',
  'listing_agent',
  'brokerage',
  'city',
  'listing_ref_id',
] as const;

function fieldText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  return '';
}

export function listingKey(listing: ListingRecord): string {
  return fieldText(listing.id);
}

/** A number typed into a price field, or null when the text is not one. */
export function priceBound(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

function categoryKey(value: unknown): string {
  return textOf(value).toLowerCase().replace(/\s+/g, '_');
}

export function applyFilters(
  rows: readonly ListingRecord[],
  filters: ListingFilters,
  context: FilterContext,
): ListingRecord[] {
  const search = filters.search.toLowerCase();
  const brokerage = filters.brokerage.trim().toLowerCase();
  const beds = filters.beds === 'all' ? null : Number(filters.beds);
  const baths = filters.baths === 'all' ? null : Number(filters.baths);
  const min = priceBound(filters.min_price);
  const max = priceBound(filters.max_price);
  return rows.filter((row) => {
    if (search && !SEARCH_FIELDS.some((f) => fieldText(row[f]).toLowerCase().includes(search))) return false;
    if (filters.brokerage !== 'all' && textOf(row.brokerage).trim().toLowerCase() !== brokerage) return false;
    if (filters.state !== 'all' && row.state !== filters.state) return false;
    if (filters.city !== 'all' && row.city !== filters.city) return false;
    if (filters.category !== 'all' && categoryKey(row.listing_category) !== filters.category) return false;
    if (filters.property_type !== 'all' && row.property_type !== filters.property_type) return false;
    if (beds !== null && !(numberOf(row.bedrooms) >= beds)) return false;
    if (baths !== null && !(numberOf(row.bathrooms) >= baths)) return false;
    if (filters.hideMlsLinked && context.tab === 'live' && fieldText(row.mls_number) !== '') return false;
    if (filters.favoritesOnly && !context.favorites.has(listingKey(row))) return false;
    const price = numberOf(row.list_price);
    if (min !== null && price < min) return false;
    if (max !== null && price > max) return false;
    if (filters.permission !== 'all' && !permissionMatches(filters.permission, row, context)) return false;
    return true;
  });
}

function permissionMatches(filter: string, row: ListingRecord, context: FilterContext): boolean {
  const state = context.permissionOf(row);
  switch (filter) {
    case 'postable':
      return state === 'own' || state === 'approved';
    case 'own':
    case 'needs_attestation':
    case 'approved':
      return state === filter;
    case 'requestable':
      return (state === 'none' || state === 'no_response') && textOf(row.listing_agent_email) !== '';
    default:
      return true;
  }
}

export interface BrokerageOption {
  value: string;
  label: string;
  count: number;
}

/** Brokerages grouped by their trimmed lower-case name, shown under the commonest spelling. */
export function brokerageOptions(rows: readonly ListingRecord[]): BrokerageOption[] {
  const groups = new Map<string, { count: number; spellings: Map<string, number> }>();
  for (const row of rows) {
    const name = textOf(row.brokerage).trim();
    if (!name) continue;
    const key = name.toLowerCase();
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { count: 0, spellings: new Map() }));
    group.count += 1;
    group.spellings.set(name, (group.spellings.get(name) ?? 0) + 1);
  }
  const options: BrokerageOption[] = [];
  for (const [key, group] of groups) {
    let label = '';
    let best = -1;
    for (const [spelling, n] of group.spellings) {
      if (n > best) {
        best = n;
        label = spelling;
      }
    }
    options.push({ value: key, label, count: group.count });
  }
  return options.sort((a, b) => b.count - a.count || a.label.localeCompare(b.label));
}

export function distinctValues(rows: readonly ListingRecord[], field: 'state' | 'city'): string[] {
  const set = new Set<string>();
  for (const row of rows) {
    const v = textOf(row[field]);
    if (v) set.add(v);
  }
  return [...set].sort();
}

const ALL_DIGITS = /^\d+$/;

/** `facebook_id`, else the id without a leading "fb-". */
export function marketplaceId(listing: ListingRecord): string {
  const fb = fieldText(listing.facebook_id);
  if (fb) return fb;
  const id = fieldText(listing.id);
  return id.startsWith('fb-') ? id.slice(3) : id;
}

export function hasRealMarketplaceId(listing: ListingRecord): boolean {
  return ALL_DIGITS.test(marketplaceId(listing));
}

export interface Health {
  days: number;
  label: string;
  colour: string;
}

const DAY_MS = 86_400_000;
const HEALTH_BANDS: readonly [number, string, string][] = [
  [7, 'Fresh', '#22c55e'],
  [14, 'Good', '#3b82f6'],
  [21, 'Aging', '#f59e0b'],
  [28, 'Stale', '#f97316'],
];

export function listingHealth(postedAt: unknown, now: number): Health | null {
  if (typeof postedAt !== 'string' || postedAt === '') return null;
  const t = Date.parse(postedAt);
  if (Number.isNaN(t)) return null;
  // A post stamped after the clock was last read (just made, or the backend's clock a little ahead) is
  // a post of today.
  const days = Math.max(0, Math.floor((now - t) / DAY_MS));
  for (const [upTo, label, colour] of HEALTH_BANDS) if (days <= upTo) return { days, label, colour };
  return { days, label: 'Expiring', colour: '#ea580c' };
}

const SECOND_MS = 1_000;
const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;

export function ageText(lastFetch: string | null, now: number): string {
  if (!lastFetch) return '--';
  const t = Date.parse(lastFetch);
  if (Number.isNaN(t)) return '--';
  const s = Math.max(0, Math.floor((now - t) / 1000));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  return `${Math.floor(s / 3600)}h`;
}

/** Milliseconds until `ageText` reads differently; null while it reads "--" for good. */
export function msUntilAgeChanges(lastFetch: string | null, now: number): number | null {
  if (!lastFetch) return null;
  const t = Date.parse(lastFetch);
  if (Number.isNaN(t)) return null;
  const elapsed = now - t;
  const unit = elapsed < MINUTE_MS ? SECOND_MS : elapsed < HOUR_MS ? MINUTE_MS : HOUR_MS;
  return (Math.floor(Math.max(0, elapsed) / unit) + 1) * unit - elapsed;
}

export function formatPrice(value: unknown): string {
  return `$${Math.round(numberOf(value)).toLocaleString('en-US')}`;
}

const EXPORT_COLUMNS = [
  ['Listing ID', 'mls_number'],
  ['Address', 'address'],
  ['City', 'city'],
  ['State', 'state'],
  ['Zip', 'zip_code'],
  ['Price', 'list_price'],
  ['Beds', 'bedrooms'],
  ['Baths', 'bathrooms'],
  ['Type', 'property_type'],
  ['Status', 'status'],
] as const;

// A spreadsheet runs a cell that starts like this as a formula. The leading apostrophe is the
// spreadsheets' own mark for "show as text", and a reader drops one apostrophe before these
// characters; a value that already starts with an apostrophe before one of them gets another, so
// reading it back gives the value unchanged.
const FORMULA_START = /^'*[=+\-@\t\r]/;

function csvCell(value: unknown): string {
  const raw = value === undefined || value === null ? '' : String(value);
  const text = typeof value === 'string' && FORMULA_START.test(raw) ? `'${raw}` : raw;
  return `"${text.replace(/"/g, '""')}"`;
}

export function exportCsv(rows: readonly ListingRecord[]): string {
  const header = EXPORT_COLUMNS.map(([title]) => title).join(',');
  const lines = rows.map((row) => EXPORT_COLUMNS.map(([, field]) => csvCell(row[field])).join(','));
  return [header, ...lines].join('\n');
}

export function exportFileName(now: Date): string {
  return `listings-export-${now.toISOString().slice(0, 10)}.csv`;
}
