// Rules of the Schedule page: defaults, validation, the derived texts and the stored entry.
import type { ListingRecord } from '../../shared/listings/types';
import { randomUuid } from '../../shared/lib/uuid';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { DEFAULT_FIELD_VISIBILITY } from '../settings/settingsData';

export type Cadence = 'once' | 'daily' | 'weekly';
export const CADENCES: readonly Cadence[] = ['once', 'daily', 'weekly'];
export const MAX_SELECTED = 10;
export const MAX_SCHEDULED = 100;
export const DELAY_STEPS: readonly number[] = [...Array.from({ length: 24 }, (_, i) => i + 7), 45, 60];

const pad2 = (n: number) => String(n).padStart(2, '0');

export function localDateText(date: Date): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

export function tomorrowText(now: Date = new Date()): string {
  const next = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return localDateText(next);
}

/** Every half hour of the day as "HH:MM". */
export const TIME_CHOICES: readonly string[] = Array.from(
  { length: 48 },
  (_, i) => `${pad2(Math.floor(i / 2))}:${i % 2 ? '30' : '00'}`,
);

export function clockLabel(time: string): string {
  const h = Number(time.slice(0, 2));
  const m = Number(time.slice(3, 5));
  const hour12 = h % 12 === 0 ? 12 : h % 12;
  return `${hour12}:${pad2(m)} ${h < 12 ? 'AM' : 'PM'}`;
}

export function delayStepIndex(delay: number): number {
  const index = DELAY_STEPS.indexOf(delay);
  return index < 0 ? 0 : index;
}

/** "YYYY-MM-DDTHH:MM" read as local time. */
export function localDateTime(date: string, time: string): Date | null {
  const d = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  const t = /^(\d{2}):(\d{2})$/.exec(time);
  if (!d || !t) return null;
  return new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3]), Number(t[1]), Number(t[2]));
}

export interface ScheduleForm {
  date: string;
  start: string;
  end: string;
  cadence: Cadence;
  photosPerPost: number;
  delayMinutes: number;
  timesPerListing: number;
  includeAddress: boolean;
}

export interface Validation {
  past: boolean;
  sameTime: boolean;
  canSchedule: boolean;
}

export function validate(form: ScheduleForm, listingCount: number, now: Date = new Date()): Validation {
  const startAt = localDateTime(form.date, form.start);
  const past = startAt !== null && startAt.getTime() <= now.getTime();
  const sameTime = form.start !== '' && form.start === form.end;
  const complete = form.date !== '' && form.start !== '' && form.end !== '' && startAt !== null;
  return { past, sameTime, canSchedule: complete && listingCount > 0 && !past && !sameTime };
}

export function estimateText(totalPosts: number, delayMinutes: number): string | null {
  if (totalPosts <= 1) return null;
  const minutes = (totalPosts - 1) * delayMinutes * 1.3;
  const span = minutes < 60 ? `~${Math.round(minutes)} min` : `~${Math.round((minutes / 60) * 10) / 10} hrs`;
  return `${span} for ~${totalPosts} post(s)`;
}

export function photoCountOf(listing: ListingRecord): number {
  if (Array.isArray(listing.photo_urls)) return listing.photo_urls.length;
  return typeof listing.photo_count === 'number' ? listing.photo_count : 0;
}

export interface FewerPhotos {
  count: number;
  average: number;
  perPost: number;
}

export function fewerPhotos(
  listings: readonly ListingRecord[],
  photosPerPost: number,
  times: number,
): FewerPhotos | null {
  if (times <= 1) return null;
  const short = listings.map(photoCountOf).filter((n) => n > 0 && n < photosPerPost * times);
  if (short.length === 0) return null;
  const average = Math.round(short.reduce((a, b) => a + b, 0) / short.length);
  return { count: short.length, average, perPost: Math.max(1, Math.floor(average / times)) };
}

const weekdayStart = new Intl.DateTimeFormat('en-US', {
  weekday: 'long',
  month: 'long',
  day: 'numeric',
  year: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
});
const clockOnly = new Intl.DateTimeFormat('en-US', { hour: 'numeric', minute: '2-digit' });

export function windowSummary(form: ScheduleForm): string {
  const start = localDateTime(form.date, form.start);
  const end = localDateTime(form.date, form.end);
  if (!start || !end) return '';
  const text = `${weekdayStart.format(start)} – ${clockOnly.format(end)}`;
  return form.cadence === 'once' ? text : `Starting ${text}`;
}

export function mixSummary(form: ScheduleForm, totalPosts: number): string {
  const base = `~${totalPosts} post(s) · ~${form.photosPerPost} photos each · ~${form.delayMinutes} min spacing`;
  return form.cadence === 'once' ? base : `${base} · smart rotation active`;
}

type Json = Record<string, unknown>;

function readObject(key: string, storage: Storage): Json | null {
  try {
    const raw = storage.getItem(key);
    if (!raw) return null;
    const value: unknown = JSON.parse(raw);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Json) : null;
  } catch {
    return null;
  }
}

function clamp(value: unknown, low: number, high: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || value === 0) return fallback;
  return Math.min(high, Math.max(low, Math.round(value)));
}

/** The page's initial sliders: navigation state first, then the stored posting defaults. */
export function initialMix(
  nav: { photosPerPost?: unknown; delayBetweenPosts?: unknown; timesPerListing?: unknown },
  storage: Storage = localStorage,
): { photosPerPost: number; delayMinutes: number; timesPerListing: number } {
  const stored = readObject(STORED_KEYS.settingsPosting, storage) ?? {};
  const pick = (navValue: unknown, storedValue: unknown, low: number, high: number, fallback: number) =>
    typeof navValue === 'number' && navValue > 0
      ? clamp(navValue, low, high, fallback)
      : clamp(storedValue, low, high, fallback);
  return {
    photosPerPost: pick(nav.photosPerPost, stored.photosPerPost, 1, 50, 10),
    delayMinutes: pick(nav.delayBetweenPosts, stored.delayBetweenPosts, 7, 60, 7),
    timesPerListing: clamp(nav.timesPerListing, 1, 10, 1),
  };
}

export function isRepostListing(listing: ListingRecord): boolean {
  return Boolean(listing._isRepost || listing.facebook_post_id || listing.facebook_id);
}

export function buildScheduledPost(
  form: ScheduleForm,
  listings: readonly ListingRecord[],
  storage: Storage = localStorage,
  now: Date = new Date(),
): Json {
  const posting = readObject(STORED_KEYS.settingsPosting, storage) ?? {};
  const aiStyle = readObject(STORED_KEYS.aiStyle, storage) ?? {};
  const additional =
    posting.additionalInfo && typeof posting.additionalInfo === 'object'
      ? (posting.additionalInfo as Json)
      : {};
  const text = (value: unknown, fallback = '') => (typeof value === 'string' ? value : fallback);
  const details =
    posting.propertyDetails && typeof posting.propertyDetails === 'object'
      ? { ...DEFAULT_FIELD_VISIBILITY, ...(posting.propertyDetails as Json) }
      : DEFAULT_FIELD_VISIBILITY;
  const postSettings: Json = {
    photoCount: form.photosPerPost,
    delayBetweenPosts: form.delayMinutes * 60,
    timesPerListing: form.timesPerListing,
    descriptionSource: text(posting.descriptionSource, 'ai') || 'ai',
    customDescription: text(posting.customDescription),
    customFooter: text(posting.customCta),
    agentVideoPath: text(posting.agentVideoPath),
    callToAction: posting.callToAction ? posting.callToAction : 'contact',
    retryCount: posting.retryCount !== undefined ? posting.retryCount : 2,
    fieldVisibility: details,
    includeAgent: additional.agentName !== false,
    includeBrokerage: additional.brokerage !== false,
    includeMls: additional.mlsNumber === true,
    includeAddress: form.includeAddress,
    aiSettings: aiStyle,
  };
  return {
    id: randomUuid(),
    scheduledFor: `${form.date}T${form.start}:00`,
    scheduledEndTime: `${form.date}T${form.end}:00`,
    repeat: form.cadence,
    status: 'pending',
    listings: [...listings],
    postSettings,
    isRepost: listings.some(isRepostListing),
    createdAt: now.toISOString(),
    retryCount: 0,
    listingCount: listings.length,
    listingAddresses: listings
      .map((l) => (typeof l.address === 'string' ? l.address : ''))
      .filter((a) => a !== ''),
  };
}

export function readScheduledPosts(storage: Storage = localStorage): Json[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(STORED_KEYS.scheduledPosts) ?? '[]');
    return Array.isArray(value)
      ? value.filter((e): e is Json => Boolean(e) && typeof e === 'object' && !Array.isArray(e))
      : [];
  } catch {
    return [];
  }
}

export const SCHEDULE_NOT_SAVED =
  "Couldn't save this schedule: the app's storage refused it (it may be full). Nothing was scheduled.";

/** Puts the entry first and keeps the newest hundred; false when storage refused the write. */
export function storeScheduledPost(entry: Json, storage: Storage = localStorage): boolean {
  try {
    const list = [entry, ...readScheduledPosts(storage)].slice(0, MAX_SCHEDULED);
    storage.setItem(STORED_KEYS.scheduledPosts, JSON.stringify(list));
    return true;
  } catch (error) {
    console.warn('[Schedule] could not store the schedule:', error);
    return false;
  }
}
