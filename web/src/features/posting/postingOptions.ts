// The Posting page's rules that do not need the screen: options and their stored defaults, the
// candidate and selected listings, post keys, the post list and the texts built from them.
import { idOf, textOf, type ListingRecord } from '../../shared/listings/types';
import type { PostingLock } from '../../shared/posting/lock';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson } from '../../shared/stores/webStorage';
import { DEFAULT_FIELD_VISIBILITY } from '../settings/settingsData';
import type { RunResult } from './progress';

export const RUN_CAP = 10;
export const HIGH_VOLUME_POSTS = 30;
export const DELAY_STEPS: readonly number[] = [...Array.from({ length: 24 }, (_, i) => i + 7), 45, 60];

export type DescriptionSource = 'ai' | 'manual' | 'template';

export interface FieldVisibility {
  bedsBaths: boolean;
  sqft: boolean;
  price: boolean;
  yearBuilt: boolean;
  lotSize: boolean;
  subdivision: boolean;
  description: boolean;
  [key: string]: boolean;
}

export interface PostingOptions {
  photosPerPost: number;
  delayBetweenPosts: number;
  timesPerListing: number;
  descriptionSource: DescriptionSource;
  customDescription: string;
  agentVideoPath: string;
  customFooter: string;
  callToAction: string;
  retryCount: number;
  fieldVisibility: FieldVisibility;
  includeAgent: boolean;
  includeBrokerage: boolean;
  includeMls: boolean;
  includeAddress: boolean;
  manualAssist: boolean;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

type Stored = Record<string, unknown>;

function storedPosting(): Stored {
  const value = readJson<unknown>(STORED_KEYS.settingsPosting, null);
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Stored) : {};
}

export function readPostingOptions(): PostingOptions {
  const s = storedPosting();
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : Number(v));
  const photos = s.photosPerPost ? num(s.photosPerPost) : NaN;
  const delay = s.delayBetweenPosts ? num(s.delayBetweenPosts) : NaN;
  const info =
    s.additionalInfo && typeof s.additionalInfo === 'object' ? (s.additionalInfo as Stored) : ({} as Stored);
  const visibility: FieldVisibility = { ...DEFAULT_FIELD_VISIBILITY };
  if (s.propertyDetails && typeof s.propertyDetails === 'object') {
    for (const [k, v] of Object.entries(s.propertyDetails as Stored))
      if (typeof v === 'boolean') visibility[k] = v;
  }
  return {
    photosPerPost: Number.isFinite(photos) ? clamp(Math.round(photos), 1, 50) : 10,
    delayBetweenPosts: Number.isFinite(delay) ? clamp(delay, 7, 60) : 7,
    timesPerListing: 1,
    descriptionSource: 'ai',
    customDescription: '',
    agentVideoPath: typeof s.agentVideoPath === 'string' ? s.agentVideoPath : '',
    customFooter: typeof s.customCta === 'string' ? s.customCta : '',
    callToAction: typeof s.callToAction === 'string' && s.callToAction ? s.callToAction : 'contact',
    retryCount: typeof s.retryCount === 'number' ? s.retryCount : 2,
    fieldVisibility: visibility,
    includeAgent: info.agentName !== false,
    includeBrokerage: info.brokerage !== false,
    includeMls: info.mlsNumber === true,
    includeAddress: info.address === true,
    manualAssist: false,
  };
}

/** Keeps the two sliders in the stored posting settings, other keys untouched. */
export function writeBackPostingSettings(photosPerPost: number, delayBetweenPosts: number): void {
  try {
    localStorage.setItem(
      STORED_KEYS.settingsPosting,
      JSON.stringify({ ...storedPosting(), photosPerPost, delayBetweenPosts }),
    );
  } catch {
    // A refused write keeps the options for this visit only.
  }
}

/** Every MLS listing, then the live listings, each merged with its MLS row where one matches. */
export function candidateListings(
  mls: readonly ListingRecord[],
  live: readonly ListingRecord[],
): ListingRecord[] {
  const byNumber = new Map<string, ListingRecord>();
  for (const row of mls) {
    const n = textOf(row.mls_number);
    if (n !== '' && !byNumber.has(n)) byNumber.set(n, row);
  }
  const merged = live.map((row) => {
    const number = textOf(row.mls_number) || textOf(row.mls_id);
    const match = number !== '' ? byNumber.get(number) : undefined;
    let out: ListingRecord = row;
    if (match) {
      out = {
        ...match,
        id: row.id,
        facebook_id: row.facebook_id,
        posted_at: row.posted_at,
        post_number: row.post_number,
        duplicate_count: row.duplicate_count,
        status: row.status,
        mls_id: row.mls_id,
        list_price: row.list_price ?? match.list_price,
      };
    }
    if (!textOf(out.city) || !textOf(out.zip_code)) out = { ...out, _missingPostData: true };
    return out;
  });
  return [...mls, ...merged];
}

export function selectListings(
  candidates: readonly ListingRecord[],
  selectedIds: readonly string[],
): ListingRecord[] {
  const wanted = new Set(selectedIds.slice(0, RUN_CAP));
  const seen = new Set<string>();
  const out: ListingRecord[] = [];
  for (const c of candidates) {
    const id = idOf(c);
    if (!wanted.has(id) || seen.has(id)) continue;
    seen.add(id);
    const fbId = textOf(c.facebook_post_id) || textOf(c.facebook_id);
    out.push(fbId ? { ...c, _isRepost: true, facebook_post_id: fbId } : c);
  }
  return out;
}

export function postKeys(selected: readonly ListingRecord[], times: number): Record<string, string> {
  const keys: Record<string, string> = {};
  for (let r = 0; r < times; r++) {
    for (const l of selected) {
      const address = textOf(l.address);
      if (times === 1) keys[idOf(l)] = address;
      else keys[`${idOf(l)}__round${r}`] = `${address} (Round ${r + 1})`;
    }
  }
  return keys;
}

function photoCount(l: ListingRecord): number {
  return Array.isArray(l.photo_urls) ? l.photo_urls.filter((p) => typeof p === 'string').length : 0;
}

export function photoOffset(photos: number, times: number, photosPerPost: number, round: number): number {
  if (photos === 0 || times === 1) return 0;
  const offset = round * photosPerPost;
  return offset >= photos ? offset % photos : offset;
}

export function buildPostList(
  selected: readonly ListingRecord[],
  times: number,
  photosPerPost: number,
): ListingRecord[] {
  const list: ListingRecord[] = [];
  for (let r = 0; r < times; r++) {
    for (const l of selected) {
      list.push({
        ...l,
        _allowRepost: r > 0 || l._isRepost === true,
        _roundNumber: r,
        _maxPhotos: photosPerPost,
        _photoOffset: photoOffset(photoCount(l), times, photosPerPost, r),
      });
    }
  }
  return list;
}

export function estimatedDuration(totalPosts: number, delayMinutes: number): string {
  const minutes = Math.max(0, totalPosts - 1) * delayMinutes * 1.3;
  if (minutes < 60) return `${Math.round(minutes)} min`;
  const hours = Math.round((minutes / 60) * 10) / 10;
  return `${hours} ${hours < 2 ? 'hr' : 'hrs'}`;
}

export function photoPlan(n: number, t: number, p: number): string {
  const need = p * t;
  if (n < need) return `~${Math.max(1, Math.floor(n / t))}/round (need ~${need} for ${p}/round)`;
  const r = n % t;
  if (r > 0) return `${r} round(s) with ${Math.floor(n / t) + 1} photos, ${t - r} with ${Math.floor(n / t)}`;
  return `${Math.floor(n / t)} photos each round`;
}

export function hasFewPhotos(selected: readonly ListingRecord[], t: number, p: number): boolean {
  return selected.some((l) => {
    const n = photoCount(l);
    return n > 0 && n < p * t;
  });
}

const grouped = (v: unknown): string => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n.toLocaleString('en-US') : '';
};
const plain = (v: unknown): string =>
  typeof v === 'number' || (typeof v === 'string' && v !== '') ? String(v) : '';

export function templatePreview(template: string, l: ListingRecord | undefined): string {
  const price = grouped(l?.list_price);
  const values: Record<string, string> = {
    address: textOf(l?.address),
    price: price ? `$${price}` : '',
    beds: plain(l?.bedrooms),
    baths: plain(l?.bathrooms),
    sqft: grouped(l?.sqft),
  };
  return template.replace(
    /\{(address|price|beds|baths|sqft)\}/gi,
    (_m, k: string) => values[k.toLowerCase()] ?? '',
  );
}

/** The writing-style record of on-device generation, from the Style Lab's stored style. */
export function voiceFromStyle(style: unknown): Record<string, unknown> {
  const s = style && typeof style === 'object' && !Array.isArray(style) ? (style as Stored) : {};
  const highlight =
    Array.isArray(s.highlightFields) && s.highlightFields.length > 0 ? s.highlightFields : null;
  return {
    tone: s.tone,
    ai_audience: s.audience,
    include_emojis: Boolean(s.includeEmojis),
    include_hashtags: false,
    include_bullet_points: Boolean(s.includeBulletPoints),
    length: s.length || 'medium',
    call_to_action: Boolean(s.callToAction),
    cta_preset: typeof s.ctaPreset === 'string' ? s.ctaPreset : 'message',
    price_mention: s.priceMention || 'auto',
    languages: ['English'],
    highlight_fields: highlight ?? ['beds', 'baths', 'sqft'],
  };
}

export function dailyLimitText(postedToday: number, remaining: number, wanted: number): string {
  return (
    `Daily post limit hit.\n\nYou've posted ${postedToday} today across all campaigns + manual posts.\n` +
    `Daily ceiling is 10 for Facebook safety.\nYou can post ${remaining} more today; this attempt wants ${wanted}.\n\n` +
    'Try again tomorrow, or split this into smaller batches.'
  );
}

export function lockConflictText(lock: Pick<PostingLock, 'type' | 'sourceName'>): string {
  let kind: string;
  if (lock.type === 'campaign') kind = lock.sourceName ? `campaign "${lock.sourceName}"` : 'campaign';
  else if (lock.type === 'scheduled') kind = 'scheduled post';
  else kind = 'manual post';
  return `A ${kind} is currently running. Manual posting may conflict.`;
}

export function resultTitle(r: RunResult): string {
  const review = r.needsReview ?? 0;
  if (r.succeeded === 0 && r.failed === 0 && review > 0) return 'Almost done — one quick check';
  if (r.succeeded === 0 && r.failed > 0) return 'Posting Failed';
  if (r.failed > 0 || review > 0) return 'Posting Partially Complete';
  return 'Posting Complete';
}

export function reviewNotice(n: number): string {
  return n === 1
    ? '1 listing may have posted — check your Marketplace before posting it again.'
    : `${n} listings may have posted — check your Marketplace before posting them again.`;
}

/** Distinct listing ids of post keys, round endings removed. */
export function distinctListingIds(keys: readonly string[]): string[] {
  return [...new Set(keys.map((k) => k.replace(/__round\d+$/, '')))];
}

export function quietLimitMs(delayMinutes: number): number {
  return Math.max(120_000, delayMinutes * 60_000 * 1.5 + 120_000);
}
