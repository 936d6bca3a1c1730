// The page's own background work while someone is signed in: scheduled posts, auto-renew of old
// marketplace listings, queued open-house posts and campaigns, and keeping the extension supplied
// with the agent's token. Every runner catches and logs its own failures.
import { OutboxDeadLetterError, type RecordedRunner } from '../outbox/recorded';
import { randomUuid } from '../lib/uuid';
import { isRunRecord } from '../posting/runRecord';
import { cappedPosts, entryIdOf, tallyBatch, tallyOfRunRecord, type BatchTally } from './batchOutcome';
import type { BatchArgs, PostingEngine } from './postingEngine';
import { runDueOpenHousePosts, type OpenHouseDeps } from './openHousePosts';
import { planRunList, repeatOf, type ScheduledPost } from './scheduleRules';
import { STORED_KEYS } from '../stores/storedKeys';
import { readRecord } from '../stores/webStorage';

type Json = Record<string, unknown>;
type Unlisten = () => void;
type Listener = (payload: unknown) => void;

export const TIMERS = {
  scheduledFirstMs: 5_000,
  scheduledEveryMs: 60_000,
  autoRenewFirstMs: 120_000,
  autoRenewEveryMs: 30 * 60_000,
  authPushFirstMs: 1_500,
  campaignsFirstMs: 15_000,
  campaignsEveryMs: 60_000,
  openHouseEveryMs: 60_000,
} as const;
export const AUTO_RENEW_DAILY_CAP = 10;
export const AUTO_RENEW_AGE_MS = 30 * 24 * 3600_000;
export const AUTO_RENEW_GAP_MS = 60_000;
export const AI_COPY_TIMEOUT_MS = 90_000;
export const MAX_SCHEDULED = 100;
// States after which the scheduler never runs the entry again.
const FINAL_STATUSES = new Set(['completed', 'failed', 'needs_review']);

export interface BackgroundSession {
  userId: string;
  accessToken: string;
}

export interface BackgroundApi {
  getExtensionStatus: () => Promise<{ connected?: boolean } | null>;
  sendAuthToExtension: (token: string, userId: string) => Promise<unknown>;
  fetchFacebookListings: (params: Json) => Promise<unknown>;
  renewFacebookListing: (params: Json) => Promise<unknown>;
  generateAiCopyLocalNative: (req: Json) => Promise<unknown>;
  onCheckScheduledPosts: (cb: Listener) => Promise<Unlisten>;
  onBridgeState: (cb: Listener) => Promise<Unlisten>;
  onExtensionRequestAuth: (cb: Listener) => Promise<Unlisten>;
  onOpenListingFromExtension: (cb: Listener) => Promise<Unlisten>;
  onMessageThreadContext: (cb: Listener) => Promise<Unlisten>;
}

export interface BackgroundDeps {
  api: BackgroundApi;
  engine: () => PostingEngine;
  runRecorded: RecordedRunner;
  log: (action: string, category?: string, entityId?: string | null, metadata?: Json) => void;
  navigate: (path: string) => void;
  ensureFreshToken: () => Promise<string | null>;
  readCompliance: () => Json;
  storage: Storage;
  now: () => Date;
  newId: () => string;
  /** The campaign runner of the campaign store; absent until that store provides it. */
  runDueCampaign?: (
    session: BackgroundSession,
    applyAiCopy: (listings: Json[]) => Promise<void>,
  ) => Promise<void>;
  openHouse?: Omit<OpenHouseDeps, 'engine' | 'runRecorded' | 'log' | 'storage' | 'now'>;
}

function withTimeout<T>(promise: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

/** The writing style that on-device generation gets, from the Style Lab's stored style. */
export function voiceFromStyle(storage: Storage): Json {
  const style = readRecord(STORED_KEYS.aiStyle, storage) ?? {};
  const fields = Array.isArray(style.highlightFields) && style.highlightFields.length > 0;
  return {
    tone: style.tone,
    ai_audience: style.audience,
    include_emojis: Boolean(style.includeEmojis),
    include_hashtags: false,
    include_bullet_points: Boolean(style.includeBulletPoints),
    length: style.length || 'medium',
    call_to_action: Boolean(style.callToAction),
    cta_preset: typeof style.ctaPreset === 'string' ? style.ctaPreset : 'message',
    price_mention: style.priceMention || 'auto',
    languages: ['English'],
    highlight_fields: fields ? style.highlightFields : ['beds', 'baths', 'sqft'],
  };
}

export class BackgroundTasks {
  private session: BackgroundSession | null = null;
  private timers: ReturnType<typeof setTimeout>[] = [];
  private intervals: ReturnType<typeof setInterval>[] = [];
  private unlisteners: Unlisten[] = [];
  private generation = 0;
  private readonly running = { scheduled: false, autoRenew: false, campaigns: false };
  private readonly openHouseState = { running: false, missing: false };

  constructor(private readonly deps: BackgroundDeps) {}

  get isStarted(): boolean {
    return this.session !== null;
  }

  start(session: BackgroundSession): void {
    this.stop();
    this.session = { ...session };
    const generation = ++this.generation;
    const later = (ms: number, fn: () => void) => this.timers.push(setTimeout(fn, ms));
    const every = (ms: number, fn: () => void) => this.intervals.push(setInterval(fn, ms));
    const scheduled = () => void this.runDueScheduledPosts();
    const renew = () => void this.runAutoRenew();
    const campaigns = () => void this.runDueCampaigns();
    const openHouse = () => void this.runDueOpenHousePosts();
    later(TIMERS.scheduledFirstMs, scheduled);
    every(TIMERS.scheduledEveryMs, scheduled);
    later(TIMERS.autoRenewFirstMs, renew);
    every(TIMERS.autoRenewEveryMs, renew);
    later(TIMERS.authPushFirstMs, () => void this.pushAuthToExtension());
    later(TIMERS.campaignsFirstMs, campaigns);
    every(TIMERS.campaignsEveryMs, campaigns);
    openHouse();
    every(TIMERS.openHouseEveryMs, openHouse);

    const { api } = this.deps;
    const listen = (subscribe: (cb: Listener) => Promise<Unlisten>, cb: Listener) => {
      subscribe(cb)
        .then((off) => {
          if (generation === this.generation) this.unlisteners.push(off);
          else off();
        })
        .catch(() => {});
    };
    listen(api.onCheckScheduledPosts, scheduled);
    listen(api.onBridgeState, (payload) => {
      const state = (payload as Json | null)?.state;
      this.deps.log('auth.bridge_connected', 'session', null, { bridge_state: state });
      if (state === 'CONNECTED') {
        console.info('[BackgroundTasks] Extension connected, pushing auth');
        void this.pushAuthToExtension();
      }
    });
    listen(api.onExtensionRequestAuth, () => {
      console.info('[BackgroundTasks] Extension requesting auth refresh');
      void this.pushAuthToExtension();
    });
    listen(api.onOpenListingFromExtension, (payload) => {
      console.info('[BackgroundTasks] Open listing from extension:', payload);
      this.deps.navigate('/listings');
    });
    listen(api.onMessageThreadContext, (payload) => {
      console.info('[BackgroundTasks] Message thread context:', payload);
      this.deps.navigate('/conversations');
    });
  }

  updateToken(token: string): void {
    if (this.session) this.session.accessToken = token;
  }

  stop(): void {
    this.generation += 1;
    for (const t of this.timers) clearTimeout(t);
    for (const t of this.intervals) clearInterval(t);
    this.timers = [];
    this.intervals = [];
    for (const off of this.unlisteners) off();
    this.unlisteners = [];
    this.session = null;
  }

  async pushAuthToExtension(): Promise<void> {
    const s = this.session;
    if (!s) return;
    try {
      await this.deps.api.sendAuthToExtension(s.accessToken, s.userId);
    } catch {
      // The extension asks again when it needs the token.
    }
  }

  // ---- scheduled posts ----

  private readScheduled(): ScheduledPost[] | null {
    try {
      const value: unknown = JSON.parse(this.deps.storage.getItem(STORED_KEYS.scheduledPosts) ?? '[]');
      return Array.isArray(value) ? (value as ScheduledPost[]) : null;
    } catch {
      return null;
    }
  }

  setScheduledPostStatus(
    id: unknown,
    status: string,
    retryCount?: number,
    dueAt?: string,
    extra: Json = {},
  ): void {
    try {
      const list = this.readScheduled();
      if (!list) return;
      const entry = list.find((p) => p && p.id === id);
      if (!entry) return;
      entry.status = status;
      if (retryCount !== undefined) entry.retryCount = retryCount;
      if (dueAt !== undefined) entry.scheduledFor = dueAt;
      if (FINAL_STATUSES.has(status)) entry.completedAt = this.deps.now().toISOString();
      Object.assign(entry, extra);
      this.deps.storage.setItem(STORED_KEYS.scheduledPosts, JSON.stringify(list));
    } catch {
      // The next check reads the list again.
    }
  }

  /**
   * Entries left "in_progress" by a run that is gone take what its run record says: the batch never
   * started (no record) runs again; otherwise its posts are settled as a finished batch's, and a
   * post that was in flight is to check, never posted again.
   */
  private settleInterruptedScheduledPosts(list: ScheduledPost[]): void {
    let history: unknown[] = [];
    try {
      const value: unknown = JSON.parse(this.deps.storage.getItem(STORED_KEYS.postingHistory) ?? '[]');
      if (Array.isArray(value)) history = value;
    } catch {
      // An unreadable history leaves the entries as they are.
      return;
    }
    for (const post of list) {
      if (!post || post.status !== 'in_progress' || typeof post.runRecordId !== 'string') continue;
      const record = history.find((e) => isRunRecord(e) && e.id === post.runRecordId);
      if (!record) {
        this.setScheduledPostStatus(post.id, 'pending');
        continue;
      }
      if (!isRunRecord(record) || record.run.state === 'running') continue;
      // Posts a cut-short run never reached were never sent, so they are safe to post again.
      const unreached =
        record.run.state === 'interrupted'
          ? record.listings
              .filter((l) => l.status === 'cancelled')
              .map((l) => l.id.replace(/__round\d+$/, ''))
          : [];
      this.settleScheduledRun(post, tallyOfRunRecord(record), this.deps.engine(), unreached);
    }
  }

  async runDueScheduledPosts(): Promise<void> {
    if (this.running.scheduled || !this.session) return;
    const stale = this.readScheduled();
    if (!stale) return;
    this.settleInterruptedScheduledPosts(stale);
    const list = this.readScheduled();
    if (!list) return;
    const now = this.deps.now().getTime();
    const due = list.filter(
      (p) =>
        p &&
        typeof p === 'object' &&
        p.status === 'pending' &&
        typeof p.scheduledFor === 'string' &&
        new Date(p.scheduledFor).getTime() <= now,
    );
    const engine = this.deps.engine();
    if (due.length === 0 || engine.isPostingLocked()) return;
    if (!engine.runPostingBatch) {
      console.warn('[Scheduler] Posting engine not ready; due posts wait');
      return;
    }
    this.running.scheduled = true;
    try {
      const owner = engine.newLockOwnerId();
      const startedAt = this.deps.now().toISOString();
      if (!engine.acquirePostingLock({ type: 'scheduled', startedAt, ownerId: owner })) return;
      try {
        for (const post of due) {
          try {
            await this.runScheduledPost(post, engine);
          } catch (error) {
            console.error('[Scheduler] Failed to execute scheduled post:', error);
          }
        }
      } finally {
        engine.releasePostingLock(owner);
      }
    } finally {
      this.running.scheduled = false;
    }
  }

  private async runScheduledPost(post: ScheduledPost, engine: PostingEngine): Promise<void> {
    const session = this.session;
    if (!session) return;
    const all = Array.isArray(post.listings) ? (post.listings as Json[]) : [];
    // A retry posts only what failed before; the entry keeps every listing for its repeats.
    const retryIds = Array.isArray(post.retryListingIds) ? new Set(post.retryListingIds) : null;
    const listings = retryIds ? all.filter((l) => l && retryIds.has(entryIdOf(l))) : all;
    if (listings.length === 0) {
      this.setScheduledPostStatus(post.id, 'failed');
      return;
    }
    if (
      typeof post.scheduledEndTime === 'string' &&
      new Date(post.scheduledEndTime).getTime() <= this.deps.now().getTime()
    ) {
      console.warn('[Scheduler] Past end time, marking as failed:', post.id);
      this.setScheduledPostStatus(post.id, 'failed');
      return;
    }
    const runRecordId = randomUuid();
    this.setScheduledPostStatus(post.id, 'in_progress', undefined, undefined, { runRecordId });
    this.deps.log('schedule.executed', 'schedule', String(post.id), {
      listing_count: listings.length,
      is_repost: Boolean(post.isRepost),
    });
    const settings = (post.postSettings ?? {}) as Json;
    const source = typeof settings.descriptionSource === 'string' ? settings.descriptionSource : 'ai';
    if (source === 'ai') {
      try {
        await this.applyAiCopy(listings);
      } catch (error) {
        console.warn('[Scheduler] AI copy generation step crashed (continuing):', error);
      }
    }
    const photoCount = typeof settings.photoCount === 'number' ? settings.photoCount : 10;
    const times = typeof settings.timesPerListing === 'number' ? settings.timesPerListing : 1;
    const runList = planRunList(listings, times, photoCount);
    const token = (await this.deps.ensureFreshToken().catch(() => null)) ?? session.accessToken;
    const args: BatchArgs = {
      access_token: token,
      user_id: session.userId,
      listings: runList,
      delay_between_posts: typeof settings.delayBetweenPosts === 'number' ? settings.delayBetweenPosts : 0,
      max_photos: photoCount,
      compliance_settings: this.deps.readCompliance(),
      custom_footer: settings.customFooter,
      agent_video_path: settings.agentVideoPath,
      call_to_action: settings.callToAction,
      field_visibility: settings.fieldVisibility,
      include_agent: settings.includeAgent,
      include_brokerage: settings.includeBrokerage,
      include_mls: settings.includeMls,
      include_address: settings.includeAddress,
    };
    if (source === 'manual') args.custom_description = settings.customDescription;
    if (source === 'template') args.description_template = settings.customDescription;
    if (source === 'ai') args.ai_settings = settings.aiSettings ?? {};
    args.run_source = { id: runRecordId, source: 'scheduled', sourceId: String(post.id) };
    let outcome: unknown;
    try {
      outcome = await this.deps.runRecorded('fb.post_listing', this.recordedPayload(args, settings), () =>
        engine.runPostingBatch!(args),
      );
    } catch (error) {
      console.error('[Scheduler] Failed to execute scheduled post:', error);
      this.retryOrFail(post, listings.map(entryIdOf), []);
      return;
    }
    this.settleScheduledRun(post, tallyBatch(outcome, runList), engine);
  }

  private settleScheduledRun(
    post: ScheduledPost,
    tally: BatchTally,
    engine: PostingEngine,
    unreached: readonly string[] = [],
  ): void {
    for (let i = 0; i < cappedPosts(tally); i++) engine.countPost();
    const earlierReview = Array.isArray(post.needsReviewIds) ? (post.needsReviewIds as string[]) : [];
    const review = [...new Set([...earlierReview, ...tally.unverified])];
    if (tally.failed.length > 0 || unreached.length > 0) {
      if (tally.failed.length > 0)
        console.error(
          '[Scheduler] Failed to execute scheduled post:',
          tally.failed.map((f) => `${f.id}: ${f.error}`).join('; '),
        );
      // What may already be live is never posted again blindly.
      const retry = [...new Set([...tally.failed.map((f) => f.id), ...unreached])].filter(
        (id) => !review.includes(id),
      );
      this.retryOrFail(post, retry, review);
      return;
    }
    this.setScheduledPostStatus(
      post.id,
      review.length > 0 ? 'needs_review' : 'completed',
      undefined,
      undefined,
      review.length > 0 ? { needsReviewIds: review } : {},
    );
    this.scheduleRepeat(post);
  }

  /** The schedule's rule for a failed run: again in 5, then 15 minutes; the third failure is final. */
  private retryOrFail(post: ScheduledPost, retryIds: string[], review: string[]): void {
    const extra: Json = review.length > 0 ? { needsReviewIds: review } : {};
    if (retryIds.length === 0) {
      // Nothing is left to post again: the entry is done once the agent has checked.
      this.setScheduledPostStatus(post.id, 'needs_review', undefined, undefined, extra);
      this.scheduleRepeat(post);
      return;
    }
    const retries = (typeof post.retryCount === 'number' ? post.retryCount : 0) + 1;
    if (retries >= 3) {
      this.setScheduledPostStatus(post.id, 'failed', retries, undefined, extra);
      return;
    }
    const wait = (retries === 1 ? 5 : 15) * 60_000;
    const dueAt = new Date(this.deps.now().getTime() + wait).toISOString();
    this.setScheduledPostStatus(post.id, 'pending', retries, dueAt, {
      ...extra,
      retryListingIds: retryIds,
      // The repeats keep the slot the agent chose, not the retry's.
      repeatFrom: typeof post.repeatFrom === 'string' ? post.repeatFrom : post.scheduledFor,
    });
  }

  /** The ledger keeps the batch without the access token, which has no business on disk. */
  private recordedPayload(args: BatchArgs, settings: Json): Json {
    const { access_token: _token, ...rest } = args;
    void _token;
    return {
      ...rest,
      retry_count: settings.retryCount,
      mutation_created_at: this.deps.now().toISOString(),
    };
  }

  // Called once per entry, when it has run; a retry along the way does not end the repetition.
  private scheduleRepeat(post: ScheduledPost): void {
    if (post.repeat !== 'daily' && post.repeat !== 'weekly') return;
    try {
      const next = repeatOf(post, this.deps.newId(), this.deps.now());
      const list = this.readScheduled() ?? [];
      this.deps.storage.setItem(
        STORED_KEYS.scheduledPosts,
        JSON.stringify([next, ...list].slice(0, MAX_SCHEDULED)),
      );
      this.deps.log('schedule.repeated', 'schedule', String(next.id), {
        original_id: post.id,
        next_scheduled_for: next.scheduledFor,
        repeat: post.repeat,
      });
    } catch (error) {
      console.error('[Scheduler] Failed to schedule repeat:', error);
    }
  }

  async applyAiCopy(listings: Json[]): Promise<void> {
    const voice = voiceFromStyle(this.deps.storage);
    for (const listing of listings) {
      try {
        const answer = (await withTimeout(
          this.deps.api.generateAiCopyLocalNative({ listing, voice }),
          AI_COPY_TIMEOUT_MS,
          'AI copy generation timed out',
        )) as Json | null;
        const text = typeof answer?.text === 'string' ? answer.text.trim() : '';
        if (text) listing.description = text;
      } catch {
        console.warn(`[background] AI copy gen failed for ${String(listing.id)}; using remarks`);
      }
    }
  }

  // ---- auto-renew ----

  private readRenewDay(): { date: string; count: number } {
    const today = this.deps.now().toDateString();
    const record = readRecord(STORED_KEYS.autoRenewedToday, this.deps.storage);
    return record && record.date === today && typeof record.count === 'number'
      ? { date: today, count: record.count }
      : { date: today, count: 0 };
  }

  async runAutoRenew(): Promise<void> {
    const session = this.session;
    if (this.running.autoRenew || !session) return;
    if (this.deps.storage.getItem(STORED_KEYS.settingsAutorenew) !== 'true') return;
    this.running.autoRenew = true;
    try {
      const day = this.readRenewDay();
      if (day.count >= AUTO_RENEW_DAILY_CAP) return;
      const rows = await this.deps.api.fetchFacebookListings({
        access_token: session.accessToken,
        user_id: session.userId,
      });
      if (!Array.isArray(rows) || rows.length === 0) return;
      const cutoff = this.deps.now().getTime() - AUTO_RENEW_AGE_MS;
      const candidates = (rows as Json[])
        .filter((r) => {
          if (!r || typeof r !== 'object' || !r.facebook_post_id) return false;
          if (r.status !== undefined && r.status !== null && r.status !== 'active') return false;
          const when = typeof r.posted_at === 'string' ? r.posted_at : r.date_listed;
          if (typeof when !== 'string') return false;
          const t = new Date(when).getTime();
          return !Number.isNaN(t) && t <= cutoff;
        })
        .slice(0, AUTO_RENEW_DAILY_CAP - day.count);
      for (const row of candidates) {
        const status = await this.deps.api.getExtensionStatus().catch(() => null);
        if (!status?.connected) {
          console.warn('[AutoRenew] Extension not connected, skipping batch');
          return;
        }
        const listingId = String(row.facebook_post_id);
        try {
          const answer = (await this.deps.runRecorded(
            'fb.renew_listing',
            { listing_id: listingId, source: 'auto_renew' },
            () =>
              this.deps.api.renewFacebookListing({
                access_token: this.session?.accessToken ?? session.accessToken,
                user_id: session.userId,
                listing_id: listingId,
              }),
          )) as Json | null;
          if (answer?.success === true) {
            day.count += 1;
            this.deps.storage.setItem(STORED_KEYS.autoRenewedToday, JSON.stringify(day));
          }
        } catch (error) {
          if (error instanceof OutboxDeadLetterError)
            console.error(
              '[AutoRenew] Mutation dead-lettered after 5 retries — see Settings → Failed Work:',
              error,
            );
          else console.error('Auto-renew failed for listing:', error);
        }
        await new Promise((resolve) => setTimeout(resolve, AUTO_RENEW_GAP_MS));
        if (!this.session) return;
      }
    } catch (error) {
      console.error('Auto-renew check failed:', error);
    } finally {
      this.running.autoRenew = false;
    }
  }

  // ---- campaigns and open houses ----

  async runDueCampaigns(): Promise<void> {
    const session = this.session;
    if (this.running.campaigns || !session || !this.deps.runDueCampaign) return;
    this.running.campaigns = true;
    try {
      await this.deps.runDueCampaign(session, (listings) => this.applyAiCopy(listings));
    } catch (error) {
      console.error('[Campaign] Failed to execute campaign:', error);
    } finally {
      this.running.campaigns = false;
    }
  }

  async runDueOpenHousePosts(): Promise<void> {
    const session = this.session;
    if (!session || !this.deps.openHouse) return;
    try {
      await runDueOpenHousePosts(session, this.openHouseState, {
        ...this.deps.openHouse,
        engine: this.deps.engine(),
        runRecorded: this.deps.runRecorded,
        log: this.deps.log,
        storage: this.deps.storage,
        now: this.deps.now,
      });
    } catch (error) {
      console.error('[OpenHouse] Open-house post check failed:', error);
    }
  }
}
