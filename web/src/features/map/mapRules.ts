// The map screen's rules: which listings can be drawn, what a shape holds, how clusters and dots
// are coloured, and the ten filters.
import { numberOf, textOf, type ListingRecord } from '../../shared/listings/types';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import type { PermissionState } from '../../shared/permissions/permissionStatus';

export const DEFAULT_CENTER: [number, number] = [33.45, -112.07];
export const DEFAULT_ZOOM = 10;
const MARKET_BOX = { south: 31.2, north: 37.1, west: -115.05, east: -108.9 };
const EARTH_RADIUS_M = 6_371_000;

export type LatLng = [number, number];
export type Shape =
  | { type: 'rectangle'; bounds: [LatLng, LatLng] }
  | { type: 'circle'; center: LatLng; radius: number }
  | { type: 'polygon'; points: LatLng[] };

function coordinate(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null;
  const n = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(n) ? n : null;
}

/** The listing's position when it belongs on the market map, else null. */
export function mapPosition(listing: ListingRecord): LatLng | null {
  const lat = coordinate(listing.geo_lat);
  const lng = coordinate(listing.geo_lon);
  if (lat === null || lng === null) return null;
  if (lat === 0 && lng === 0) return null;
  if (textOf(listing.city).toLowerCase().startsWith('outside')) return null;
  if (lat < MARKET_BOX.south || lat > MARKET_BOX.north || lng < MARKET_BOX.west || lng > MARKET_BOX.east)
    return null;
  return [lat, lng];
}

export function haversineMetres(a: LatLng, b: LatLng): number {
  const rad = Math.PI / 180;
  const dLat = (b[0] - a[0]) * rad;
  const dLng = (b[1] - a[1]) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a[0] * rad) * Math.cos(b[0] * rad) * Math.sin(dLng / 2) ** 2;
  return 2 * EARTH_RADIUS_M * Math.asin(Math.min(1, Math.sqrt(h)));
}

/** Even-odd ray casting, latitude and longitude taken as plane coordinates. */
export function insidePolygon(point: LatLng, polygon: readonly LatLng[]): boolean {
  const [y, x] = point;
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const [yi, xi] = polygon[i]!;
    const [yj, xj] = polygon[j]!;
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

export function insideShape(point: LatLng, shape: Shape): boolean {
  switch (shape.type) {
    case 'rectangle': {
      const [[s, w], [n, e]] = shape.bounds;
      return point[0] >= s && point[0] <= n && point[1] >= w && point[1] <= e;
    }
    case 'circle':
      return haversineMetres(shape.center, point) <= shape.radius;
    case 'polygon':
      return insidePolygon(point, shape.points);
  }
}

/** Ids of the shown listings inside any of the shapes. */
export function idsInShapes(listings: readonly ListingRecord[], shapes: readonly Shape[]): string[] {
  if (shapes.length === 0) return [];
  const ids: string[] = [];
  for (const l of listings) {
    const p = mapPosition(l);
    if (p && shapes.some((s) => insideShape(p, s))) ids.push(textOf(l.id));
  }
  return ids;
}

export function shapeHandlePosition(shape: Shape): LatLng {
  switch (shape.type) {
    case 'circle':
      return shape.center;
    case 'rectangle': {
      const [[s, w], [n, e]] = shape.bounds;
      return [(s + n) / 2, (w + e) / 2];
    }
    case 'polygon': {
      const n = shape.points.length || 1;
      const sum = shape.points.reduce((acc, p) => [acc[0] + p[0], acc[1] + p[1]], [0, 0]);
      return [sum[0] / n, sum[1] / n];
    }
  }
}

export const POSTED_FILL = '#22c55e';

export function markerFill(listing: ListingRecord, selected: boolean): string {
  if (selected) return '#f59e0b';
  if (listing.posted_at) return POSTED_FILL;
  if (textOf(listing.status).toLowerCase() === 'expired') return '#9ca3af';
  return '#0062e3';
}

export function clusterStyle(posted: number, total: number) {
  const ratio = total > 0 ? posted / total : 0;
  const [core, ring] =
    total > 0 && posted === total
      ? ['#22c55e', 'rgba(34, 197, 94, 0.2)']
      : ratio > 0.7
        ? ['#16a34a', 'rgba(22, 163, 74, 0.2)']
        : ratio > 0.3
          ? ['#0891b2', 'rgba(8, 145, 178, 0.2)']
          : ['#0062e3', 'rgba(0, 98, 227, 0.15)'];
  const size = total < 10 ? 36 : total < 100 ? 42 : 48;
  return { core, ring, size, coreSize: size - 10, fontSize: total >= 100 ? 11 : 12 };
}

const usd = new Intl.NumberFormat('en-US', { style: 'currency', currency: 'USD', maximumFractionDigits: 0 });
const grouped = new Intl.NumberFormat('en-US');

export const wholeDollars = (price: unknown) => usd.format(Math.round(numberOf(price)));

export function listingDetails(listing: ListingRecord): string {
  const beds = numberOf(listing.bedrooms);
  const baths = numberOf(listing.bathrooms);
  const sqft = numberOf(listing.sqft);
  const parts = [
    beds ? `${beds} bd` : '',
    baths ? `${baths} ba` : '',
    sqft ? `${grouped.format(sqft)} sqft` : '',
  ].filter((p) => p !== '');
  return parts.length > 0 ? parts.join(' | ') : 'No details';
}

export function shortPrice(price: unknown): string {
  const p = numberOf(price);
  if (p >= 1_000_000) return `$${(p / 1_000_000).toFixed(1)}M`;
  if (p >= 1_000) return `$${Math.round(p / 1_000)}K`;
  return `$${p}`;
}

export function postingLabel(listing: ListingRecord): ['Posted' | 'Expired' | 'Available', string] {
  if (listing.posted_at) return ['Posted', '#22c55e'];
  if (textOf(listing.status).toLowerCase() === 'expired') return ['Expired', '#9ca3af'];
  return ['Available', '#0062e3'];
}

// Filters.

export const FILTER_KEYS = [
  'filterBeds',
  'filterBaths',
  'filterMinPrice',
  'filterMaxPrice',
  'filterType',
  'filterStatus',
  'filterBrokerage',
  'filterPool',
  'filterCategory',
  'filterPermission',
] as const;
export type FilterKey = (typeof FILTER_KEYS)[number];
export type MapFilters = Record<FilterKey, string>;

export const NO_FILTERS: MapFilters = Object.fromEntries(FILTER_KEYS.map((k) => [k, ''])) as MapFilters;

export function activeFilterCount(filters: MapFilters): number {
  return FILTER_KEYS.filter((k) => filters[k] !== '').length;
}

const whole = (text: string) => Number.parseInt(text, 10);

export function passesFilters(
  listing: ListingRecord,
  f: MapFilters,
  permission: () => PermissionState,
): boolean {
  if (f.filterBeds && !(numberOf(listing.bedrooms) >= whole(f.filterBeds))) return false;
  if (f.filterBaths && !(numberOf(listing.bathrooms) >= whole(f.filterBaths))) return false;
  if (f.filterMinPrice && !(numberOf(listing.list_price) >= whole(f.filterMinPrice))) return false;
  if (f.filterMaxPrice && !(numberOf(listing.list_price) <= whole(f.filterMaxPrice))) return false;
  if (f.filterType && textOf(listing.property_type) !== f.filterType) return false;
  if (f.filterStatus === 'posted' && !listing.posted_at) return false;
  if (f.filterStatus === 'unposted' && listing.posted_at) return false;
  if (f.filterBrokerage && textOf(listing.brokerage).toLowerCase() !== f.filterBrokerage.toLowerCase())
    return false;
  if (f.filterPool === 'yes' && listing.pool_private !== true) return false;
  if (f.filterPool === 'no' && listing.pool_private === true) return false;
  if (
    f.filterCategory &&
    textOf(listing.listing_category).toLowerCase().replace(/\s+/g, '_') !== f.filterCategory
  )
    return false;
  if (f.filterPermission) {
    const state = permission();
    switch (f.filterPermission) {
      case 'postable':
        if (state !== 'own' && state !== 'approved') return false;
        break;
      case 'requestable':
        if ((state !== 'none' && state !== 'no_response') || textOf(listing.listing_agent_email) === '')
          return false;
        break;
      default:
        if (state !== f.filterPermission) return false;
    }
  }
  return true;
}

export interface BrokerageOption {
  value: string;
  label: string;
  count: number;
}

export function brokerageOptions(listings: readonly ListingRecord[]): BrokerageOption[] {
  const groups = new Map<string, { name: string; count: number }>();
  for (const l of listings) {
    const name = textOf(l.brokerage).trim();
    if (name === '') continue;
    const key = name.toLowerCase();
    const g = groups.get(key);
    if (g) g.count += 1;
    else groups.set(key, { name, count: 1 });
  }
  return [...groups.entries()]
    .sort(([ka, a], [kb, b]) => b.count - a.count || (ka < kb ? -1 : ka > kb ? 1 : 0))
    .map(([, g]) => ({ value: g.name, label: `${g.name} (${g.count})`, count: g.count }));
}

export function readStoredFilters(storage: Storage = localStorage): Partial<MapFilters> {
  try {
    const raw = storage.getItem(STORED_KEYS.mapFilters);
    const value: unknown = raw ? JSON.parse(raw) : null;
    if (!value || typeof value !== 'object') return {};
    const out: Partial<MapFilters> = {};
    for (const k of FILTER_KEYS) {
      const v = (value as Record<string, unknown>)[k];
      if (typeof v === 'string') out[k] = v;
    }
    return out;
  } catch {
    return {};
  }
}

export function writeStoredFilters(filters: MapFilters, storage: Storage = localStorage): void {
  try {
    if (activeFilterCount(filters) === 0) storage.removeItem(STORED_KEYS.mapFilters);
    else storage.setItem(STORED_KEYS.mapFilters, JSON.stringify(filters));
  } catch {
    // The filters still apply for this visit.
  }
}

export const digitsOnly = (text: string) => text.replace(/\D+/g, '');
