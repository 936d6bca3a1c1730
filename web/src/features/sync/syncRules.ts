// How a marketplace sync answer is reconciled with the cached live listings (`tq_live_listings`).
import { FACEBOOK_HOME_URL } from '../../shared/config/settings';

type Json = Record<string, unknown>;

export interface MarketplacePost {
  facebookPostId?: unknown;
  facebookPostUrl?: unknown;
  title?: unknown;
  price?: unknown;
  location?: unknown;
  status?: unknown;
  imageUrl?: unknown;
  createdAt?: unknown;
  refId?: unknown;
  clicks?: unknown;
  views?: unknown;
  messages?: unknown;
}

const ALL_DIGITS = /^\d+$/;
export const isAllDigits = (value: string) => ALL_DIGITS.test(value);

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const idText = (value: unknown) =>
  typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';

export function postIdOf(post: MarketplacePost): string {
  return idText(post.facebookPostId);
}

/** Every all-digit marketplace id the cache knows, with any "fb-" prefix dropped. */
export function knownIdsOf(cache: readonly unknown[]): Set<string> {
  const ids = new Set<string>();
  for (const entry of cache) {
    if (!entry || typeof entry !== 'object') continue;
    const e = entry as Json;
    for (const value of [e.facebook_post_id, e.facebook_id, e.id]) {
      const id = idText(value).replace(/^fb-/, '');
      if (id !== '' && isAllDigits(id)) ids.add(id);
    }
  }
  return ids;
}

/** A number unchanged; a text stripped to its digits and dots and read as a decimal number. */
export function parsePrice(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string') {
    const n = parseFloat(value.replace(/[^\d.]/g, ''));
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/** The metrics row's price: rounded, and a text only when it reads above zero. */
export function metricsPrice(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? Math.round(value) : null;
  const n = parsePrice(value);
  return n !== null && n > 0 ? Math.round(n) : null;
}

const countOf = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function importedEntry(post: MarketplacePost, nowIso: string): Json {
  const id = postIdOf(post);
  const ref = text(post.refId);
  return {
    id: `fb-${id}`,
    facebook_post_id: id,
    facebook_post_url: text(post.facebookPostUrl),
    mls_id: ref,
    mls_number: ref,
    address: text(post.title) || 'Imported Listing',
    city: text(post.location),
    state: '',
    zip_code: '',
    list_price: parsePrice(post.price) ?? 0,
    bedrooms: 0,
    bathrooms: 0,
    sqft: 0,
    property_type: '',
    photo_urls: text(post.imageUrl) ? [text(post.imageUrl)] : [],
    posted_at: text(post.createdAt) || nowIso,
    imported_at: nowIso,
    source: 'fb_sync',
    status: text(post.status) || 'AVAILABLE',
    views: countOf(post.views),
    messages: countOf(post.messages),
    clicks: countOf(post.clicks),
  };
}

/** The row the listings store's live list gets for an imported entry. */
export function liveRowOf(entry: Json): Json {
  return {
    id: entry.id,
    mls_number: entry.mls_number,
    address: entry.address,
    city: entry.city,
    state: entry.state,
    zip_code: entry.zip_code,
    list_price: entry.list_price,
    bedrooms: entry.bedrooms,
    bathrooms: entry.bathrooms,
    sqft: entry.sqft,
    property_type: entry.property_type,
    brokerage: '',
    listing_agent: '',
    status: 'Posted',
    photo_urls: entry.photo_urls,
    list_date: entry.posted_at,
    posted_at: entry.posted_at,
    mls_id: entry.mls_id,
    facebook_id: entry.facebook_post_id,
    clicks: entry.clicks,
    views: entry.views,
    messages: entry.messages,
  };
}

export function listingsOfAnswer(answer: unknown): MarketplacePost[] | null {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return null;
  const a = answer as Json;
  const list = Array.isArray(a.listings) ? a.listings : Array.isArray(a.data) ? a.data : null;
  return list ? list.filter((p): p is MarketplacePost => Boolean(p) && typeof p === 'object') : null;
}

export function shownCount(answer: unknown, listings: readonly unknown[]): number {
  const a = answer && typeof answer === 'object' ? (answer as Json) : {};
  for (const key of ['count', 'total', 'listings_count', 'totalSynced']) {
    if (typeof a[key] === 'number') return a[key];
  }
  return listings.length;
}

export function itemUrl(id: string): string {
  return `${FACEBOOK_HOME_URL}marketplace/item/${id}/`;
}

export interface Reconciled {
  cache: Json[];
  backfilled: number;
  pruned: number;
  /** Set when pruning was refused because the answer looks partial. */
  refusal: { removed: number; total: number; percent: number } | null;
}

const key = (value: unknown) => text(value).trim().toLowerCase();

/**
 * Back-fills marketplace ids by title and, for a full sync, drops cached posts that the answer no
 * longer has — unless that would remove more than 5 posts and more than 30 % of the cache.
 */
export function reconcile(
  cacheIn: readonly Json[],
  posts: readonly MarketplacePost[],
  mode: 'quick' | 'full',
): Reconciled {
  const byTitle = new Map<string, { id: string; url: string }>();
  for (const post of posts) {
    const id = postIdOf(post);
    const title = key(post.title);
    if (title && isAllDigits(id)) byTitle.set(title, { id, url: text(post.facebookPostUrl) || itemUrl(id) });
  }
  let backfilled = 0;
  let cache = cacheIn.map((entry) => {
    if (isAllDigits(idText(entry.facebook_post_id))) return entry;
    const match = byTitle.get(key(entry.address));
    if (!match) return entry;
    backfilled += 1;
    return { ...entry, facebook_post_id: match.id, facebook_post_url: match.url, id: `fb-${match.id}` };
  });
  let pruned = 0;
  let refusal: Reconciled['refusal'] = null;
  if (mode === 'full') {
    const answerIds = new Set(posts.map(postIdOf).filter((id) => id !== ''));
    const kept = cache.filter((entry) => {
      const id = idText(entry.facebook_post_id);
      return id === '' || answerIds.has(id);
    });
    const removed = cache.length - kept.length;
    if (removed > 5 && removed / cache.length > 0.3) {
      refusal = { removed, total: cache.length, percent: Math.round((removed / cache.length) * 100) };
    } else {
      cache = kept;
      pruned = removed;
    }
  }
  return { cache, backfilled, pruned, refusal };
}

export const FIX_TITLES: Record<string, string> = {
  FB_PERMISSION_MISSING: 'Facebook access not granted',
  FB_NOT_LOGGED_IN: 'Facebook session not found',
  EXTENSION_DISCONNECTED: 'Chrome extension not connected',
  SIGN_IN_REQUIRED: 'Sign-in expired',
};
const STRIPPED_CODES = [
  'FB_PERMISSION_MISSING',
  'FB_NOT_LOGGED_IN',
  'EXTENSION_DISCONNECTED',
  'SIGN_IN_REQUIRED',
  'SIDECAR_DOWN',
  'BACKEND_UNREACHABLE',
];

export function fixCodeIn(error: string): string | null {
  return Object.keys(FIX_TITLES).find((code) => error.includes(code)) ?? null;
}

export function errorTitle(error: string): string {
  const code = fixCodeIn(error);
  return code ? FIX_TITLES[code]! : 'Sync failed';
}

export function errorBody(error: string): string {
  for (const code of STRIPPED_CODES) {
    if (error.startsWith(`${code}:`)) return error.slice(code.length + 1).replace(/^\s+/, '');
  }
  return error;
}
