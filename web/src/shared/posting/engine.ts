// The batch engine every posting path uses: one listing at a time through the extension, with
// photo rotation, a jittered wait between posts, progress events and a shared cancel flag.
import { ipc_api } from '../ipc/api';
import type { PostingParams } from '../ipc/contracts';
import { emitEvent, subscribeEvent } from '../ipc/events';
import { errorText } from '../lib/errors';
import { agentDisplayName, readAgentProfile } from '../profile/agentProfile';
import { readComplianceSettings } from '../profile/compliance';
import { stampComplianceFooter } from '../profile/complianceFooter';
import { eventLogger } from '../telemetry/eventLogger';
import { heartbeatPostingLock } from './lock';
import { openRunRecord, type RunSource } from './runRecord';

export const UNVERIFIED_PREFIX = 'composer_post_unverified:';
export const POST_PROGRESS_EVENT = 'post-progress';
export const UNVERIFIED_DEFAULT_MESSAGE =
  'This post may have gone through — please check your Marketplace before retrying.';
export const NO_REASON_ERROR = 'Posting failed without a specific reason.';
export const WAIT_SLICE_MS = 500;
/** The lock goes stale 3 minutes after its last heartbeat; waits between posts and one post may last longer. */
export const WAIT_HEARTBEAT_MS = 30_000;

export type PostingListing = Record<string, unknown>;

export interface PostingBatch {
  access_token: string;
  user_id: string;
  listings: PostingListing[];
  delay_between_posts?: number;
  max_photos?: number;
  custom_description?: string;
  description_template?: string;
  ai_settings?: Record<string, unknown>;
  compliance_settings?: Record<string, unknown>;
  field_visibility?: Record<string, boolean>;
  agent_video_path?: string;
  call_to_action?: string;
  include_agent?: boolean;
  include_brokerage?: boolean;
  include_mls?: boolean;
  include_address?: boolean;
  qr_card_enabled?: boolean;
  short_code_map?: Record<string, { code: string; qrUrl: string; shortUrl: string }>;
  agent_card_profile?: { fullName?: string; brokerage?: string };
  custom_footer?: string;
  /** Who runs the batch, for its run record; never sent with a post. */
  run_source?: RunSource;
  [key: string]: unknown;
}

export interface PostingOutcomeEntry {
  listing_id: string;
  success: boolean;
  facebook_post_id?: string | null;
  facebook_post_url?: string | null;
  error?: string;
  unverified?: true;
}

export interface PostingOutcome {
  succeeded: number;
  failed: number;
  failedIds: string[];
  unverified: number;
  unverifiedIds: string[];
  outcomes: PostingOutcomeEntry[];
}

export type ProgressStatus =
  'starting' | 'posting' | 'posted' | 'needs_review' | 'waiting' | 'complete' | 'cancelled';

export interface PostProgress {
  status: ProgressStatus;
  current: number;
  total: number;
  message: string;
  listingId?: string;
  listingAddress?: string;
  success?: boolean;
  facebookPostId?: string;
}

let cancelRequested = false;

export function cancelPostingBatch(): void {
  cancelRequested = true;
}

export function isPostingCancelled(): boolean {
  return cancelRequested;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const nonEmpty = (v: unknown): string => text(v).trim();

function numeric(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

export function listingIdOf(listing: PostingListing): string {
  if (typeof listing.id === 'string') return listing.id;
  if (typeof listing.mls_id === 'string') return listing.mls_id;
  return 'unknown';
}

export function addressLabel(listing: PostingListing): string {
  const parts = [text(listing.address), text(listing.city)].filter((p) => p !== '');
  return parts.length > 0 ? parts.join(', ') : '(no address)';
}

/** The photos of this post: a budget's worth from the rotation start, wrapping past the end. */
export function pickPhotos(listing: PostingListing, batchMaxPhotos?: number): PostingListing {
  const photos = Array.isArray(listing.photo_urls)
    ? listing.photo_urls.filter((p): p is string => typeof p === 'string')
    : [];
  const n = photos.length;
  const own = numeric(listing._maxPhotos);
  const budget =
    own !== null && own > 0 ? own : batchMaxPhotos !== undefined && batchMaxPhotos > 0 ? batchMaxPhotos : n;
  const offset = numeric(listing._photoOffset);
  const start = offset !== null && n > 0 ? ((Math.trunc(offset) % n) + n) % n : 0;
  if (n <= budget) return listing;
  const picked: string[] = [];
  for (let i = 0; i < budget; i++) picked.push(photos[(start + i) % n]!);
  return { ...listing, photo_urls: picked };
}

export type ListingKind = 'rental' | 'sale';

export function guessListingKind(listing: PostingListing): ListingKind {
  if (text(listing.price_type).trim().toLowerCase() === 'monthly') return 'rental';
  const category = text(listing.listing_category).trim().toLowerCase();
  if (category.endsWith('lease')) return 'rental';
  const kindText = `${text(listing.listing_category)} ${text(listing.property_type)}`.toLowerCase();
  if (kindText.includes('land') || kindText.includes('commercial')) return 'sale';
  const price = numeric(listing.price);
  if (price !== null && price >= 100 && price <= 10_000) return 'rental';
  return 'sale';
}

function valueText(v: unknown): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v as string | number | boolean);
}

export function fillTemplate(template: string, listing: PostingListing): string {
  return template.replace(/\{\{\s*([A-Za-z0-9_]+)\s*\}\}/g, (_m, key: string) => valueText(listing[key]));
}

function addressLine(listing: PostingListing): string {
  const zip = text(listing.zip_code) || text(listing.zip);
  const stateZip = [text(listing.state), zip].filter((p) => p !== '').join(' ');
  return [text(listing.address), text(listing.city), stateZip].filter((p) => p !== '').join(', ');
}

function prepareListing(listing: PostingListing, batch: PostingBatch): PostingListing {
  let prepared = pickPhotos(listing, batch.max_photos);
  if (guessListingKind(prepared) === 'rental' && prepared.price_type !== 'monthly')
    prepared = { ...prepared, price_type: 'monthly' };
  const custom = nonEmpty(batch.custom_description);
  const template = text(batch.description_template);
  const body =
    custom !== ''
      ? custom
      : template.trim() !== ''
        ? fillTemplate(template, prepared)
        : text(prepared.description) || text(prepared.public_remarks) || '';
  const brokerage = text(prepared.brokerage) || text(prepared.listing_brokerage) || null;
  try {
    const description = stampComplianceFooter(
      body,
      brokerage,
      addressLine(prepared),
      batch.include_address === true,
    );
    prepared = { ...prepared, description };
  } catch (error) {
    console.warn('[ext-only-posting] compliance footer stamp failed (posting raw body):', error);
  }
  return prepared;
}

// Keys of the batch that are not forwarded with each post.
const NOT_FORWARDED = new Set(['listings', 'custom_footer', 'delay_between_posts', 'run_source']);

function postParams(batch: PostingBatch, listing: PostingListing): PostingParams {
  const params: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(batch)) {
    if (NOT_FORWARDED.has(key) || value === undefined || value === null) continue;
    params[key] = value;
  }
  params.listing = listing;
  return params as PostingParams;
}

function emit(progress: PostProgress): void {
  try {
    emitEvent(POST_PROGRESS_EVENT, progress).catch((error: unknown) =>
      console.warn('[ext-only-posting] emit failed', error),
    );
  } catch (error) {
    console.warn('[ext-only-posting] emit failed', error);
  }
}

/** How long a finished batch waits for its end event to come back through the program. */
export const END_HEARD_WAIT_MS = 5_000;

/**
 * Sends the batch's end event and resolves once this page has heard it back, or after `ms`. The event
 * comes back through the program, later than the batch would return; the banner records the run and
 * counts its posts when it hears it, and needs the lock that the batch's runner releases on return.
 */
async function emitEndAndHearIt(progress: PostProgress, ms: number): Promise<void> {
  let heard: () => void = () => {};
  const back = new Promise<void>((resolve) => (heard = resolve));
  const timer = setTimeout(heard, ms);
  let unlisten: (() => void) | null = null;
  try {
    unlisten = await subscribeEvent<PostProgress | null>(POST_PROGRESS_EVENT, (p) => {
      if (p && p.status === progress.status && p.message === progress.message) heard();
    });
  } catch {
    heard();
  }
  emit(progress);
  await back;
  clearTimeout(timer);
  unlisten?.();
}

function logAction(action: string, metadata: Record<string, unknown>): void {
  try {
    eventLogger.log(action, 'posting', null, metadata);
  } catch {
    // The event log must never stop a batch.
  }
}

function checkCompliance(listingCount: number): void {
  try {
    const settings = readComplianceSettings();
    if (settings.complianceFooterEnabled === false) {
      logAction('posting.compliance_footer_disabled', { listing_count: listingCount });
      return;
    }
    const profile = readAgentProfile();
    const missing: string[] = [];
    if (agentDisplayName(profile) === '') missing.push('agentName');
    if (!profile.licenseNumber) missing.push('agentLicense');
    if (missing.length > 0) logAction('posting.compliance_footer_incomplete', { missing });
  } catch {
    // The check never blocks a batch.
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Waits `ms` in slices, returning early once the cancel flag is raised. */
async function cancellableWait(ms: number): Promise<void> {
  let left = ms;
  let sinceBeat = 0;
  while (left > 0 && !cancelRequested) {
    const slice = Math.min(WAIT_SLICE_MS, left);
    await sleep(slice);
    left -= slice;
    sinceBeat += slice;
    if (sinceBeat >= WAIT_HEARTBEAT_MS) {
      sinceBeat = 0;
      heartbeatPostingLock();
    }
  }
}

/** One post may take longer than the lock lives without a heartbeat, so it beats while it waits. */
async function whileBeating<T>(work: Promise<T>): Promise<T> {
  const beat = setInterval(heartbeatPostingLock, WAIT_HEARTBEAT_MS);
  try {
    return await work;
  } finally {
    clearInterval(beat);
  }
}

export function jitteredDelayMs(delaySeconds: number, r: number): number {
  return Math.round(delaySeconds * 1000 * (0.85 + r * 0.45));
}

export function finalMessage(o: PostingOutcome, total: number, cancelled: boolean): string {
  if (cancelled) {
    const skipped = total - o.succeeded - o.failed - o.unverified;
    return `Cancelled — ${o.succeeded} posted${skipped > 0 ? `, ${skipped} skipped` : ''}.`;
  }
  if (o.unverified > 0)
    return `Done — ${o.succeeded} succeeded, ${o.failed} failed, ${o.unverified} need a quick check.`;
  return `Done — ${o.succeeded} succeeded, ${o.failed} failed.`;
}

export async function runPostingBatch(batch: PostingBatch): Promise<PostingOutcome> {
  cancelRequested = false;
  const listings = Array.isArray(batch.listings) ? batch.listings : [];
  const total = listings.length;
  const delay = typeof batch.delay_between_posts === 'number' ? batch.delay_between_posts : 0;
  logAction('posting.extension_only.batch_started', { listing_count: total, delay_between_posts: delay });
  checkCompliance(total);

  const outcome: PostingOutcome = {
    succeeded: 0,
    failed: 0,
    failedIds: [],
    unverified: 0,
    unverifiedIds: [],
    outcomes: [],
  };
  const record = openRunRecord(
    listings.map((l) => ({ id: listingIdOf(l), address: addressLabel(l) })),
    batch.run_source,
  );
  emit({
    status: 'starting',
    current: 0,
    total,
    message: `Posting ${total} listing${total === 1 ? '' : 's'}…`,
  });

  let cancelled = false;
  for (let i = 0; i < total; i++) {
    if (cancelRequested) {
      cancelled = true;
      break;
    }
    const n = i + 1;
    heartbeatPostingLock();
    const original = listings[i] ?? {};
    const id = listingIdOf(original);
    const label = addressLabel(original);
    const listing = prepareListing(original, batch);
    emit({
      status: 'posting',
      current: n,
      total,
      listingId: id,
      listingAddress: label,
      message: `Posting "${label}" (${n}/${total})…`,
    });

    let failure: string | null = null;
    record.begin(i);
    try {
      const result = await whileBeating(ipc_api.postOneListingViaExtension(postParams(batch, listing)));
      if (result.success !== false) {
        // The program answers the marketplace's own id of the new post as `listing_id`.
        const marketplaceId = result.listing_id || null;
        outcome.succeeded += 1;
        record.end(i, 'success');
        outcome.outcomes.push({
          listing_id: id,
          success: true,
          facebook_post_id: marketplaceId,
          facebook_post_url: result.facebook_post_url ?? null,
        });
        emit({
          status: 'posted',
          current: n,
          total,
          listingId: id,
          listingAddress: label,
          success: true,
          message: `Posted "${label}".`,
          ...(marketplaceId ? { facebookPostId: marketplaceId } : {}),
        });
      } else {
        failure = result.error || NO_REASON_ERROR;
      }
    } catch (error) {
      failure = errorText(error);
      if (!failure.startsWith(UNVERIFIED_PREFIX)) {
        try {
          eventLogger.captureError('posting.extension_only.listing_failed', error, {
            listing_id: id,
            listing_index: i,
          });
        } catch {
          // Reporting never stops a batch.
        }
      }
    }

    if (failure !== null) {
      if (failure.startsWith(UNVERIFIED_PREFIX)) {
        const message = failure.slice(UNVERIFIED_PREFIX.length).trim() || UNVERIFIED_DEFAULT_MESSAGE;
        outcome.unverified += 1;
        outcome.unverifiedIds.push(id);
        record.end(i, 'needs_review');
        outcome.outcomes.push({ listing_id: id, success: false, error: message, unverified: true });
        logAction('posting.extension_only.listing_unverified', { listing_id: id, listing_index: i });
        emit({
          status: 'needs_review',
          current: n,
          total,
          listingId: id,
          listingAddress: label,
          success: false,
          message,
        });
      } else {
        outcome.failed += 1;
        outcome.failedIds.push(id);
        record.end(i, 'failed');
        outcome.outcomes.push({ listing_id: id, success: false, error: failure });
        emit({
          status: 'posted',
          current: n,
          total,
          listingId: id,
          listingAddress: label,
          success: false,
          message: failure,
        });
      }
    }

    if (n < total && delay > 0) {
      const wait = jitteredDelayMs(delay, Math.random());
      emit({
        status: 'waiting',
        current: n,
        total,
        message: `Waiting ${Math.round(wait / 1000)}s before next post…`,
      });
      await cancellableWait(wait);
    }
  }
  // A cancel raised during the last wait still ends the batch as cancelled.
  if (!cancelled && cancelRequested && outcome.outcomes.length < total) cancelled = true;

  record.finish();
  const summary = {
    listing_count: total,
    succeeded: outcome.succeeded,
    failed: outcome.failed,
    unverified: outcome.unverified,
    cancelled,
  };
  logAction(
    cancelled ? 'posting.extension_only.cancelled' : 'posting.extension_only.batch_completed',
    summary,
  );
  await emitEndAndHearIt(
    {
      status: cancelled ? 'cancelled' : 'complete',
      current: total,
      total,
      message: finalMessage(outcome, total, cancelled),
    },
    END_HEARD_WAIT_MS,
  );
  return outcome;
}
