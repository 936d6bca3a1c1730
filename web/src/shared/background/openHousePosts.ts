// Queued open-house posts in the hosted backend: claimed, posted through the engine one at a time and
// marked posted or failed.
import type { RecordedRunner } from '../outbox/recorded';
import { randomUuid } from '../lib/uuid';
import { markRunSettled, unsettledRuns } from '../posting/runRecord';
import { STORED_KEYS } from '../stores/storedKeys';
import { cappedPosts, tallyBatch, type BatchTally } from './batchOutcome';
import type { BatchArgs, PostingEngine } from './postingEngine';

type Json = Record<string, unknown>;

export interface ShortCodeAnswer {
  byKey: Record<string, { code: string; qrUrl: string; shortUrl: string }>;
  ok: boolean;
}

export interface OpenHouseDeps {
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  projectUrl: () => string;
  anonKey: () => Promise<string>;
  /** MLS and live listings of the listings store. */
  listings: () => Json[];
  agentProfile: () => Json;
  /** The agent's booking address, else the product site's home page. */
  destination: () => string;
  createShortCodes?: (
    listings: Json[],
    agentId: string,
    destination: string,
    accessToken: string,
    anonKey: string,
    openHouseId: string,
  ) => Promise<ShortCodeAnswer>;
  engine: PostingEngine;
  runRecorded: RecordedRunner;
  log: (action: string, category?: string, entityId?: string | null, metadata?: Json) => void;
  storage: Storage;
  now: () => Date;
}

export interface OpenHouseState {
  running: boolean;
  /** The backend lacks the open-house tables; set for the rest of the page load. */
  missing: boolean;
}

class FeatureMissing extends Error {}

const SKIPPED_STATUSES = new Set(['paused', 'cancelled', 'archived']);
export const OPEN_HOUSE_DAILY_CAP = 10;
const OPEN_HOUSE_SOURCE = 'open_house';

export async function runDueOpenHousePosts(
  session: { userId: string; accessToken: string },
  state: OpenHouseState,
  deps: OpenHouseDeps,
): Promise<void> {
  if (state.running || state.missing || deps.engine.isPostingLocked() || !deps.engine.runPostingBatch) return;
  const anonKey = await deps.anonKey().catch(() => '');
  if (!anonKey) return;
  state.running = true;
  const base = `${deps.projectUrl()}/rest/v1`;
  const headers = {
    apikey: anonKey,
    Authorization: `Bearer ${session.accessToken}`,
    'Content-Type': 'application/json',
  };
  const call = (path: string, init: RequestInit = {}) =>
    deps.fetch(`${base}${path}`, { ...init, headers: { ...headers, ...init.headers } });
  // Only the first two requests tell whether the backend has the open-house tables at all; a 404 of a
  // later update is that update's failure, not the feature's absence.
  const probe = async (path: string, init: RequestInit = {}) => {
    const response = await call(path, init);
    if (response.status === 404) throw new FeatureMissing();
    return response;
  };
  const patch = (path: string, body: Json) =>
    call(path, { method: 'PATCH', body: JSON.stringify(body), headers: { Prefer: 'return=minimal' } });
  try {
    // Before the reset can queue a post of a cut-short run again.
    if (!(await settleInterruptedPosts(deps, probe))) return;
    try {
      await probe('/rpc/reset_stuck_open_house_posts', {
        method: 'POST',
        body: JSON.stringify({ p_stale_threshold_minutes: 15, p_max_attempts: 5 }),
      });
    } catch (error) {
      if (error instanceof FeatureMissing) throw error;
    }
    const query = new URLSearchParams({
      select: '*',
      agent_id: `eq.${session.userId}`,
      status: 'eq.queued',
      scheduled_for: `lte.${deps.now().toISOString()}`,
      order: 'scheduled_for.asc',
      limit: '5',
    });
    const queued = await probe(`/open_house_posts?${query.toString()}`);
    if (!queued.ok) return;
    let posts = (await queued.json()) as Json[];
    if (!Array.isArray(posts) || posts.length === 0) return;
    const remaining = deps.engine.postsRemaining(OPEN_HOUSE_DAILY_CAP);
    if (remaining <= 0) return;
    posts = posts.slice(0, remaining);
    const ids = [...new Set(posts.map((p) => String(p.open_house_id)))];
    const housesAnswer = await call(
      `/open_houses?select=id,listing_id,listing_address,event_label,status,posts_published&id=in.(${ids
        .map(encodeURIComponent)
        .join(',')})`,
    );
    if (!housesAnswer.ok) return;
    const houses = new Map(((await housesAnswer.json()) as Json[]).map((h) => [String(h.id), h]));
    for (const post of posts) {
      await postOne(post, houses.get(String(post.open_house_id)), session, deps, { call, patch, anonKey });
    }
  } catch (error) {
    if (error instanceof FeatureMissing) state.missing = true;
    else console.error('[OpenHouse] Open-house post check failed:', error);
  } finally {
    state.running = false;
  }
}

interface Calls {
  call: (path: string, init?: RequestInit) => Promise<Response>;
  patch: (path: string, body: Json) => Promise<Response>;
  anonKey: string;
}

async function postOne(
  post: Json,
  house: Json | undefined,
  session: { userId: string; accessToken: string },
  deps: OpenHouseDeps,
  { call, patch, anonKey }: Calls,
): Promise<void> {
  if (!house || SKIPPED_STATUSES.has(String(house.status))) return;
  const postPath = `/open_house_posts?id=eq.${encodeURIComponent(String(post.id))}`;
  const listing = deps.listings().find((l) => String(l.id) === String(house.listing_id));
  if (!listing) {
    await patch(postPath, { status: 'failed', error_message: 'Listing not in local cache' }).catch(() => {});
    return;
  }
  const address = typeof house.listing_address === 'string' ? house.listing_address : '';
  const owner = deps.engine.newLockOwnerId();
  const locked = deps.engine.acquirePostingLock({
    ownerId: owner,
    type: 'scheduled',
    startedAt: deps.now().toISOString(),
    sourceName:
      typeof house.event_label === 'string' && house.event_label
        ? house.event_label
        : `Open House ${address}`,
    totalPosts: 1,
    listingAddresses: { [String(listing.id)]: String(listing.address ?? address) },
  });
  if (!locked) return;
  let runRecordId: string | null = null;
  try {
    // Another install may claim the same post; only the one whose update changed the row posts it.
    if (!(await claim(call, postPath))) {
      console.info('[OpenHouse] Post already claimed elsewhere, skipping:', post.id);
      return;
    }
    const listingId = String(listing.id);
    let codes: ShortCodeAnswer = { byKey: {}, ok: false };
    if (deps.createShortCodes) {
      codes = await deps
        .createShortCodes(
          [{ ...listing, _roundNumber: 0 }],
          session.userId,
          deps.destination(),
          session.accessToken,
          anonKey,
          String(house.id),
        )
        .catch(() => ({ byKey: {}, ok: false }));
    }
    const caption = typeof post.caption_body === 'string' && post.caption_body ? post.caption_body : null;
    const profile = deps.agentProfile();
    const args: BatchArgs = {
      access_token: session.accessToken,
      user_id: session.userId,
      listings: [{ ...listing, description: caption ?? listing.description }],
      custom_description: caption ?? undefined,
      ai_settings: {},
      delay_between_posts: 0,
      max_photos: 10,
      custom_footer: typeof post.banner_text === 'string' ? post.banner_text : undefined,
      compliance_settings: {},
      field_visibility: { agentName: true, brokerage: true, mlsNumber: false, address: true },
      include_agent: true,
      include_brokerage: true,
      include_mls: false,
      include_address: deps.storage.getItem(STORED_KEYS.openhouseIncludeAddress) === 'true',
      qr_card_enabled: true,
      short_code_map: codes.byKey,
      agent_card_profile: {
        fullName: profile.displayName || profile.firstName,
        brokerage: profile.brokerage,
      },
    };
    runRecordId = randomUuid();
    args.run_source = { id: runRecordId, source: OPEN_HOUSE_SOURCE, sourceId: String(post.id) };
    const { access_token: _token, run_source: _source, ...recorded } = args;
    void _source;
    void _token;
    let tally: BatchTally;
    try {
      const outcome = await deps.runRecorded('fb.post_listing', { ...recorded, manual_assist: false }, () =>
        deps.engine.runPostingBatch!(args),
      );
      tally = tallyBatch(outcome, args.listings);
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      await patch(postPath, { status: 'failed', error_message: message.slice(0, 500) }).catch(() => {});
      return;
    }
    if (tally.posted.length === 0) {
      for (let i = 0; i < cappedPosts(tally); i++) deps.engine.countPost();
      // Left "posting", the backend would queue it again; a post that may be live says to check first.
      const message =
        tally.unverified.length > 0
          ? UNVERIFIED_NOTE
          : (tally.failed[0]?.error ?? 'Posting was cancelled before this post went out.');
      await patch(postPath, { status: 'failed', error_message: message.slice(0, 500) }).catch(() => {});
      return;
    }
    // The post is out: a failed record update must not keep it from being counted and logged.
    const recordFailed = (error: unknown) => console.error('[OpenHouse] Could not record the post:', error);
    const code = Object.values(codes.byKey)[0]?.code ?? null;
    await patch(postPath, { status: 'posted', posted_at: deps.now().toISOString(), short_code: code }).catch(
      recordFailed,
    );
    deps.engine.countPost();
    const published = typeof house.posts_published === 'number' ? house.posts_published : 0;
    await patch(`/open_houses?id=eq.${encodeURIComponent(String(house.id))}`, {
      posts_published: published + 1,
      status: house.status === 'scheduled' ? 'active' : house.status,
    }).catch(recordFailed);
    house.posts_published = published + 1;
    deps.log('open_house.post_published', 'open_house_post', String(post.id), {
      open_house_id: house.id,
      angle_id: post.angle_id,
      listing_id: listingId,
    });
  } finally {
    // Written back here, whatever the outcome: only a run the program's end cut off is left to settle.
    if (runRecordId) markRunSettled(deps.storage, runRecordId);
    deps.engine.releasePostingLock(owner);
  }
}

export const UNVERIFIED_NOTE =
  'This post may have gone through — please check your Marketplace before retrying.';

/**
 * A post whose run the end of the program cut short, or ended before its outcome was written back, is
 * left "posting" in the backend, where the stuck-post reset would queue it again. Its run record says
 * what became of it: out, to check or failed is written back; one never sent is left for the reset to
 * queue again. False while one could not be written back.
 */
async function settleInterruptedPosts(
  deps: OpenHouseDeps,
  probe: (path: string, init?: RequestInit) => Promise<Response>,
): Promise<boolean> {
  for (const record of unsettledRuns(deps.storage, OPEN_HOUSE_SOURCE)) {
    const status = record.listings[0]?.status;
    const body: Json | null =
      status === 'success'
        ? { status: 'posted', posted_at: record.date }
        : status === 'needs_review'
          ? { status: 'failed', error_message: UNVERIFIED_NOTE }
          : status === 'failed'
            ? { status: 'failed', error_message: 'Posting failed without a specific reason.' }
            : null;
    if (body) {
      const path = `/open_house_posts?id=eq.${encodeURIComponent(record.run.sourceId ?? '')}&status=eq.posting`;
      const answer = await probe(path, {
        method: 'PATCH',
        body: JSON.stringify(body),
        headers: { Prefer: 'return=minimal' },
      });
      if (!answer.ok) return false;
      if (status !== 'failed') deps.engine.countPost();
    }
    markRunSettled(deps.storage, record.id);
  }
  return true;
}

async function claim(call: Calls['call'], postPath: string): Promise<boolean> {
  try {
    const answer = await call(`${postPath}&status=eq.queued`, {
      method: 'PATCH',
      body: JSON.stringify({ status: 'posting' }),
      headers: { Prefer: 'return=representation' },
    });
    if (!answer.ok) return false;
    const rows: unknown = await answer.json();
    return Array.isArray(rows) && rows.length > 0;
  } catch {
    return false;
  }
}
