// Runs the first due posting campaign through the posting engine. The campaign records, their
// schedule rules and the listing eligibility belong to the campaign store, which hands them in.
import type { RecordedRunner } from '../outbox/recorded';
import { STORED_KEYS } from '../stores/storedKeys';
import { readRecord } from '../stores/webStorage';
import { randomUuid } from '../lib/uuid';
import { isRunRecord } from '../posting/runRecord';
import { cappedPosts, tallyBatch, tallyOfRunRecord, type BatchTally } from './batchOutcome';
import type { BatchArgs, PostingEngine } from './postingEngine';

type Json = Record<string, unknown>;

export type CampaignErrorCategory = 'rateLimit' | 'fbPolicy' | 'auth' | 'network' | 'validation' | 'unknown';

const CATEGORY_RULES: readonly [CampaignErrorCategory, RegExp][] = [
  ['rateLimit', /rate.?limit|too.?many|429|too.?fast|temporarily.?blocked|slow.?down/],
  ['fbPolicy', /policy|community|restricted|blocked|\bspam.?detect/],
  ['auth', /auth|session|login|checkpoint|401|403/],
  ['network', /network|fetch|econn|etimedout|enotfound/],
  ['validation', /validation|invalid|missing/],
];

export function classifyCampaignError(text: string): CampaignErrorCategory {
  const lower = text.toLowerCase();
  return CATEGORY_RULES.find(([, re]) => re.test(lower))?.[0] ?? 'unknown';
}

// Of several failures in one run, the one that says most about the account decides the pause.
const SEVERITY: readonly CampaignErrorCategory[] = [
  'auth',
  'fbPolicy',
  'rateLimit',
  'network',
  'validation',
  'unknown',
];

export function worstCategory(errors: readonly string[]): CampaignErrorCategory {
  const found = new Set(errors.map(classifyCampaignError));
  return SEVERITY.find((c) => found.has(c)) ?? 'unknown';
}

/** Minutes between posts: the window spread over the entries, at least 8, never below the delay. */
export function campaignSpacingMinutes(windowMinutes: number, entries: number, delayMinutes: number): number {
  const spread =
    entries > 1 && windowMinutes > 0 ? Math.max(8, Math.floor(windowMinutes / entries)) : delayMinutes;
  return Math.max(spread, delayMinutes);
}

export interface Campaign extends Json {
  id: string;
  name?: string;
  photosPerPost?: number;
  timesPerListing?: number;
  listingsPerSession?: number;
  delayBetweenPosts?: number;
  totalPostsMade?: number;
  photoRoundTracking?: Record<string, number>;
  postingSettings?: Json;
}

/** What the campaign store provides. */
export interface CampaignStoreApi {
  activeCampaigns: () => Campaign[];
  isDue: (campaign: Campaign, now: Date) => boolean;
  eligibleListings: (campaign: Campaign, userId: string) => Json[];
  nextRunAt: (campaign: Campaign, now: Date) => string | null;
  windowMinutes: (campaign: Campaign) => number;
  appendRun: (campaignId: string, run: Json) => void;
  updateCampaign: (campaignId: string, patch: Partial<Campaign>) => void;
  recordFailure: (campaignId: string, category: CampaignErrorCategory) => void;
  recordSuccess: (campaignId: string, listingId: string) => void;
  /** When the campaign last posted each listing (its cooldown). */
  lastPostedAt: (campaign: Campaign) => Record<string, string>;
}

export interface CampaignRunnerDeps {
  store: CampaignStoreApi;
  engine: PostingEngine;
  runRecorded: RecordedRunner;
  log: (action: string, category?: string, entityId?: string | null, metadata?: Json) => void;
  applyAiCopy: (listings: Json[]) => Promise<void>;
  ensureFreshToken: () => Promise<string | null>;
  readCompliance: () => Json;
  storage: Storage;
  now: () => Date;
  newId: () => string;
}

function rotatePhotos(listing: Json, perPost: number, round: number): Json {
  const photos = Array.isArray(listing.photo_urls) ? (listing.photo_urls as unknown[]) : [];
  const n = photos.length;
  if (n <= perPost) return listing;
  const start = (round * perPost) % n;
  return { ...listing, photo_urls: Array.from({ length: perPost }, (_, i) => photos[(start + i) % n]) };
}

/**
 * Books a run cut short by the end of the program the way a finished run is booked, from its record:
 * a post that was in flight keeps its cooldown, so the campaign does not post it again by itself.
 */
function settleInterruptedCampaignRuns(deps: CampaignRunnerDeps): void {
  let history: unknown[];
  try {
    const value: unknown = JSON.parse(deps.storage.getItem(STORED_KEYS.postingHistory) ?? '[]');
    history = Array.isArray(value) ? value : [];
  } catch {
    return;
  }
  const campaigns = deps.store.activeCampaigns();
  for (const record of history) {
    if (!isRunRecord(record) || record.run.source !== 'campaign' || record.run.state !== 'interrupted')
      continue;
    const campaign = campaigns.find((c) => c.id === record.run.sourceId);
    const runs = Array.isArray(campaign?.runs) ? (campaign.runs as Json[]) : [];
    if (!campaign || runs.some((r) => r.runRecordId === record.id)) continue;
    const run: Json = {
      id: deps.newId(),
      startedAt: record.date,
      status: 'running',
      listingsPosted: 0,
      listingsFailed: 0,
      runRecordId: record.id,
    };
    bookCampaignRun(campaign, run, tallyOfRunRecord(record), deps);
  }
}

function bookCampaignRun(campaign: Campaign, run: Json, tally: BatchTally, deps: CampaignRunnerDeps): void {
  const { store, engine } = deps;
  const rounds = { ...(campaign.photoRoundTracking ?? {}) };
  const posted = new Set(tally.posted);
  const unverified = new Set(tally.unverified.filter((id) => !posted.has(id)));
  const failed = new Set(
    tally.failed.map((f) => f.id).filter((id) => !posted.has(id) && !unverified.has(id)),
  );
  run.listingsPosted = posted.size;
  run.listingsFailed = failed.size;
  run.status = tally.failed.length > 0 && posted.size === 0 ? 'failed' : 'completed';
  run.completedAt = deps.now().toISOString();
  for (const id of posted) {
    rounds[id] = (rounds[id] ?? 0) + 1;
    store.recordSuccess(campaign.id, id);
  }
  // A post that may be live keeps its cooldown, so the next run does not post it again.
  let lastPostedAt: Record<string, string> | undefined;
  if (unverified.size > 0) {
    lastPostedAt = { ...store.lastPostedAt(campaign) };
    for (const id of unverified) lastPostedAt[id] = deps.now().toISOString();
  }
  // Recorded after the successes, so a run that ended on a rate limit counts toward the pause.
  if (tally.failed.length > 0) {
    console.error('[Campaign] Failed to execute campaign:', tally.failed.map((f) => f.error).join('; '));
    store.recordFailure(campaign.id, worstCategory(tally.failed.map((f) => f.error)));
  }
  for (let i = 0; i < cappedPosts(tally); i++) engine.countPost();
  store.appendRun(campaign.id, run);
  store.updateCampaign(campaign.id, {
    lastRunAt: deps.now().toISOString(),
    nextRunAt: store.nextRunAt(campaign, deps.now()),
    totalPostsMade: (campaign.totalPostsMade ?? 0) + Number(run.listingsPosted),
    photoRoundTracking: rounds,
    ...(lastPostedAt ? { lastPostedAt } : {}),
  });
  deps.log('campaign.executed', 'campaign', campaign.id, {
    campaign_name: campaign.name ?? '',
    listings_posted: run.listingsPosted,
    listings_failed: run.listingsFailed,
    run_status: run.status,
  });
}

export async function runDueCampaign(
  session: { userId: string; accessToken: string },
  deps: CampaignRunnerDeps,
) {
  const { store, engine } = deps;
  if (readRecord(STORED_KEYS.settingsCampaigns, deps.storage)?.enabled === false) return;
  if (!engine.runPostingBatch) return;
  if (!engine.isPostingLocked()) settleInterruptedCampaignRuns(deps);
  const now = deps.now();
  const due = store.activeCampaigns().filter((c) => store.isDue(c, now));
  if (due.length === 0 || engine.isPostingLocked()) return;

  for (const campaign of due) {
    const name = campaign.name ?? '';
    const owner = engine.newLockOwnerId();
    const taken = engine.acquirePostingLock({
      type: 'campaign',
      sourceId: campaign.id,
      sourceName: name,
      startedAt: deps.now().toISOString(),
      ownerId: owner,
    });
    if (!taken) return;
    try {
      const perSession = campaign.listingsPerSession;
      const cap = perSession || 10;
      let eligible = store.eligibleListings(campaign, session.userId).slice(0, perSession || undefined);
      const skip = () =>
        store.updateCampaign(campaign.id, {
          lastRunAt: deps.now().toISOString(),
          nextRunAt: store.nextRunAt(campaign, deps.now()),
        });
      if (!engine.canPostMore(cap)) {
        console.info(`[Campaign] Daily post cap reached (${cap}), skipping campaign ${name}`);
        skip();
        continue;
      }
      eligible = eligible.slice(0, engine.postsRemaining(cap));
      if (eligible.length === 0) {
        skip();
        continue;
      }
      const run: Json = {
        id: deps.newId(),
        startedAt: deps.now().toISOString(),
        status: 'running',
        listingsPosted: 0,
        listingsFailed: 0,
      };
      const perPost = campaign.photosPerPost || 10;
      const rounds = { ...(campaign.photoRoundTracking ?? {}) };
      let listings = eligible.map((l) => rotatePhotos({ ...l }, perPost, rounds[String(l.id)] ?? 0));
      const settings = campaign.postingSettings ?? {};
      const source = typeof settings.descriptionSource === 'string' ? settings.descriptionSource : 'ai';
      if (source === 'ai') {
        try {
          await deps.applyAiCopy(listings);
        } catch (error) {
          console.warn('[Campaign] AI copy generation step crashed (continuing):', error);
        }
      }
      const times = campaign.timesPerListing ?? 1;
      if (times > 1) {
        const out: Json[] = [];
        for (let k = 0; k < times; k++)
          for (const l of listings) {
            const n = Array.isArray(l.photo_urls) ? l.photo_urls.length : 0;
            out.push({
              ...l,
              _allowRepost: k > 0,
              _roundNumber: k,
              _photoOffset: n > 0 ? (k * perPost) % n : 0,
              _maxPhotos: perPost,
            });
          }
        listings = out;
      }
      listings = listings.slice(0, engine.postsRemaining(cap));
      deps.log('campaign.executing', 'campaign', campaign.id, {
        campaign_name: name,
        listing_count: listings.length,
        times_per_listing: times,
      });
      const delay = campaign.delayBetweenPosts ?? 0;
      const spacing = campaignSpacingMinutes(store.windowMinutes(campaign), listings.length, delay);
      const defaults = readRecord(STORED_KEYS.settingsPosting, deps.storage) ?? {};
      const additional = (defaults.additionalInfo ?? {}) as Json;
      const token = (await deps.ensureFreshToken().catch(() => null)) ?? session.accessToken;
      const args: BatchArgs = {
        access_token: token,
        user_id: session.userId,
        listings,
        ai_settings: source === 'ai' ? (settings.aiSettings ?? {}) : settings.aiSettings,
        delay_between_posts: spacing * 60,
        max_photos: perPost,
        compliance_settings: deps.readCompliance(),
        custom_footer: defaults.customCta,
        agent_video_path: defaults.agentVideoPath,
        call_to_action: defaults.callToAction || 'contact',
        field_visibility: defaults.propertyDetails,
        include_agent: additional.agentName !== false,
        include_brokerage: additional.brokerage !== false,
        include_mls: additional.mlsNumber === true,
        include_address: additional.address === true,
      };
      if (source === 'manual') args.custom_description = settings.customDescription;
      if (source === 'template') args.description_template = settings.customDescription;
      run.runRecordId = randomUuid();
      args.run_source = { id: String(run.runRecordId), source: 'campaign', sourceId: campaign.id };
      const { access_token: _token, ...recorded } = args;
      void _token;
      let tally: BatchTally;
      try {
        const outcome = await deps.runRecorded(
          'fb.post_listing',
          { ...recorded, retry_count: defaults.retryCount, mutation_created_at: deps.now().toISOString() },
          () => engine.runPostingBatch!(args),
        );
        tally = tallyBatch(outcome, listings);
      } catch (error) {
        console.error('[Campaign] Failed to execute campaign:', error);
        const message = error instanceof Error ? error.message : String(error);
        tally = {
          posted: [],
          failed: eligible.map((l) => ({ id: String(l.id), error: message })),
          unverified: [],
          skipped: 0,
        };
      }
      bookCampaignRun(campaign, run, tally, deps);
      return;
    } finally {
      engine.releasePostingLock(owner);
    }
  }
}
