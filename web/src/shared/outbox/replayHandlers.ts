// How each recorded kind is replayed. Credentials come from the stored session at replay time, never
// from the payload, so a replay acts for whoever is signed in now.
import { errorText } from '../lib/errors';
import { ReplayMustWait, type Outbox } from './outbox';

type Params = Record<string, unknown>;

export interface ReplayDeps {
  readSessionText: () => Promise<string | null>;
  deleteMarketplaceListings: (params: Params) => Promise<unknown>;
  renewFacebookListing: (params: Params) => Promise<unknown>;
  updateFacebookPrice: (params: Params) => Promise<unknown>;
  fetchFacebookListings: (params: Params) => Promise<unknown>;
}

interface ReplaySession {
  access_token: string;
  user_id: string;
}

// Without a usable session the replay waits for one; that is not one of the row's attempts.
async function replaySession(deps: ReplayDeps): Promise<ReplaySession> {
  let text: string | null;
  try {
    text = await deps.readSessionText();
  } catch (error) {
    throw new ReplayMustWait(`outbox replay: session storage unavailable (${errorText(error)})`, {
      cause: error,
    });
  }
  if (text === null)
    throw new ReplayMustWait('outbox replay: no stored session — user must be signed in to retry');
  let record: unknown;
  try {
    record = JSON.parse(text);
  } catch {
    throw new ReplayMustWait('outbox replay: stored session could not be read');
  }
  const r = record && typeof record === 'object' ? (record as Record<string, unknown>) : {};
  const user = r.user && typeof r.user === 'object' ? (r.user as Record<string, unknown>) : {};
  if (
    typeof r.access_token !== 'string' ||
    r.access_token === '' ||
    typeof user.id !== 'string' ||
    user.id === ''
  )
    throw new ReplayMustWait('outbox replay: stored session has no access_token or user.id');
  return { access_token: r.access_token, user_id: user.id };
}

function payloadObject(payload: unknown): Params {
  if (!payload || typeof payload !== 'object' || Array.isArray(payload))
    throw new Error(
      `Outbox payload was not an object: ${Array.isArray(payload) ? 'array' : payload === null ? 'null' : typeof payload}`,
    );
  return payload as Params;
}

function listingIdOf(kind: string, payload: Params): string {
  const id = payload.listing_id;
  if ((typeof id !== 'string' || id === '') && typeof id !== 'number')
    throw new Error(`${kind} replay: listing_id missing from payload`);
  return String(id);
}

// The extension reports some failures inside a normal answer; a replay must not count them as done.
function requireSuccess(kind: string, answer: unknown): unknown {
  if (!answer || typeof answer !== 'object') return answer;
  const a = answer as Params;
  const first = Array.isArray(a.results) ? (a.results[0] as Params | undefined) : undefined;
  const failed =
    a.success === false ? a : first && typeof first === 'object' && first.success === false ? first : null;
  if (failed)
    throw new Error(
      `${kind} replay: ${typeof failed.error === 'string' && failed.error ? failed.error : 'the extension reported a failure'}`,
    );
  return answer;
}

export function registerMutationHandlers(outbox: Outbox, deps: ReplayDeps): void {
  outbox.registerReplayHandler('fb.post_listing', async (payload) => {
    payloadObject(payload);
    // Re-running a batch could post the same listings twice.
    console.warn(
      '[fb.post_listing] auto-replay is disabled (runaway-posting guard) — outbox row marked completed WITHOUT re-posting.',
    );
    return { success: true, replay_disabled: true, skipped_reposting: true };
  });

  outbox.registerReplayHandler('fb.delete_listing', async (payload) => {
    const p = payloadObject(payload);
    const listingId = listingIdOf('fb.delete_listing', p);
    const s = await replaySession(deps);
    return requireSuccess(
      'fb.delete_listing',
      await deps.deleteMarketplaceListings({ ...s, listing_ids: [listingId] }),
    );
  });

  outbox.registerReplayHandler('fb.renew_listing', async (payload) => {
    const p = payloadObject(payload);
    const listingId = listingIdOf('fb.renew_listing', p);
    const s = await replaySession(deps);
    return requireSuccess(
      'fb.renew_listing',
      await deps.renewFacebookListing({ ...s, listing_id: listingId }),
    );
  });

  outbox.registerReplayHandler('fb.update_price', async (payload) => {
    const p = payloadObject(payload);
    const listingId = listingIdOf('fb.update_price', p);
    const newPrice = p.new_price;
    if (typeof newPrice !== 'number' || !Number.isFinite(newPrice))
      throw new Error('fb.update_price replay: new_price missing or not a number');
    const s = await replaySession(deps);
    try {
      const rows = await deps.fetchFacebookListings({ ...s });
      const match = Array.isArray(rows)
        ? rows.find(
            (r) =>
              r &&
              typeof r === 'object' &&
              String((r as Params).facebook_post_id ?? '') === listingId &&
              (r as Params).price === newPrice,
          )
        : undefined;
      if (match) return { success: true, skipped: true, reason: 'price_already_matches' };
    } catch (error) {
      console.warn('[fb.update_price] pre-check failed — proceeding with update:', error);
    }
    return requireSuccess(
      'fb.update_price',
      await deps.updateFacebookPrice({ ...s, listing_id: listingId, new_price: newPrice }),
    );
  });
}
