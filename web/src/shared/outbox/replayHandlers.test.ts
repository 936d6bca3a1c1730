import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { KeyValueStore } from '../ipc/plugins';
import { Outbox, type OutboxRow } from './outbox';
import { OutboxPump } from './pump';
import { registerMutationHandlers, type ReplayDeps } from './replayHandlers';

const SESSION = JSON.stringify({ access_token: 'at-now', user: { id: 'u-now' } });

function memoryStore(): KeyValueStore & { map: Map<string, unknown> } {
  const map = new Map<string, unknown>();
  return {
    map,
    get: async (k) => map.get(k),
    set: async (k, v) => void map.set(k, structuredClone(v)),
    delete: async (k) => map.delete(k),
    entries: async () => [...map.entries()],
  };
}

let store: ReturnType<typeof memoryStore>;
let outbox: Outbox;
let deps: { [K in keyof ReplayDeps]: ReturnType<typeof vi.fn> };

function rowOf(kind: string, payload: unknown): OutboxRow {
  const r: OutboxRow = {
    id: 'row-1',
    kind,
    payload: payload as Record<string, unknown>,
    status: 'pending',
    attempts: 0,
    created_at: 1,
    updated_at: 1,
    completed_at: null,
    response: null,
    last_error: null,
  };
  store.map.set(r.id, r);
  return r;
}

async function replay(kind: string, payload: unknown): Promise<OutboxRow> {
  await outbox.replayRow(rowOf(kind, payload));
  return store.map.get('row-1') as OutboxRow;
}

beforeEach(() => {
  store = memoryStore();
  outbox = new Outbox({ store, now: () => 1_000 });
  deps = {
    readSessionText: vi.fn(async () => SESSION),
    deleteMarketplaceListings: vi.fn(async () => ({ success: true, deletedCount: 1 })),
    renewFacebookListing: vi.fn(async () => ({ success: true })),
    updateFacebookPrice: vi.fn(async () => ({ success: true })),
    fetchFacebookListings: vi.fn(async () => []),
  };
  registerMutationHandlers(outbox, deps as unknown as ReplayDeps);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('replay handlers', () => {
  it('replay with the stored session, not the credentials in the payload', async () => {
    const payload = { listing_id: '77', access_token: 'old', user_id: 'someone-else' };
    expect((await replay('fb.delete_listing', payload)).status).toBe('completed');
    expect(deps.deleteMarketplaceListings).toHaveBeenCalledWith({
      access_token: 'at-now',
      user_id: 'u-now',
      listing_ids: ['77'],
    });
    await replay('fb.renew_listing', { listing_id: '78', source: 'auto_renew' });
    expect(deps.renewFacebookListing).toHaveBeenCalledWith({
      access_token: 'at-now',
      user_id: 'u-now',
      listing_id: '78',
    });
  });

  it('never posts a listing again: the row completes as replay-disabled', async () => {
    const row = await replay('fb.post_listing', { listings: [{ id: 'a' }], mutation_created_at: 1 });
    expect(row).toMatchObject({
      status: 'completed',
      response: { success: true, replay_disabled: true, skipped_reposting: true },
    });
    expect(Object.values(deps).every((fn) => fn.mock.calls.length === 0)).toBe(true);
  });

  it.each([
    ['fb.delete_listing', 'not an object', 'Outbox payload was not an object: string'],
    ['fb.renew_listing', null, 'Outbox payload was not an object: null'],
    ['fb.delete_listing', [1], 'Outbox payload was not an object: array'],
    ['fb.renew_listing', { source: 'x' }, 'fb.renew_listing replay: listing_id missing from payload'],
    ['fb.update_price', { listing_id: '1' }, 'fb.update_price replay: new_price missing or not a number'],
    [
      'fb.update_price',
      { listing_id: '1', new_price: NaN },
      'fb.update_price replay: new_price missing or not a number',
    ],
  ])('%s with payload %j fails: %s', async (kind, payload, error) => {
    const row = await replay(kind, payload);
    expect(row).toMatchObject({ status: 'failed', attempts: 1, last_error: error });
  });

  it.each([
    [() => Promise.reject(new Error('bus down')), 'outbox replay: session storage unavailable (bus down)'],
    [async () => null, 'outbox replay: no stored session — user must be signed in to retry'],
    [async () => '{oops', 'outbox replay: stored session could not be read'],
    [
      async () => JSON.stringify({ access_token: 'a', user: {} }),
      'outbox replay: stored session has no access_token or user.id',
    ],
  ])('without a usable session the replay waits and is no attempt (%#)', async (read, error) => {
    deps.readSessionText.mockImplementation(read);
    const row = await replay('fb.renew_listing', { listing_id: '1' });
    expect(row).toMatchObject({ status: 'pending', attempts: 0, last_error: error });
    expect(deps.renewFacebookListing).not.toHaveBeenCalled();
  });

  it.each<[string, Partial<OutboxRow>, string]>([
    ['a pending row', { status: 'pending', attempts: 0 }, 'pending'],
    ['a row that failed four times', { status: 'failed', attempts: 4 }, 'failed'],
    ["an earlier page's row left in flight", { status: 'in_flight', attempts: 4 }, 'pending'],
  ])(
    '%s waits through the pump while signed out, then replays once signed in',
    async (_n, start, waiting) => {
      let signedIn = false;
      let t = 1_000;
      outbox = new Outbox({ store, now: () => t, random: () => 0 });
      registerMutationHandlers(outbox, deps as unknown as ReplayDeps);
      deps.readSessionText.mockImplementation(async () => (signedIn ? SESSION : null));
      store.map.set('row-1', { ...rowOf('fb.delete_listing', { listing_id: '9' }), ...start });
      const pump = new OutboxPump(outbox);
      // An hour of ticks signed out.
      for (let i = 0; i < 120; i++) {
        t += 30_000;
        await pump.tick();
      }
      expect(store.map.get('row-1')).toMatchObject({ status: waiting, attempts: start.attempts });
      expect(deps.deleteMarketplaceListings).not.toHaveBeenCalled();
      signedIn = true;
      t += 3_600_000;
      await pump.tick();
      expect(store.map.get('row-1')).toMatchObject({ status: 'completed', attempts: start.attempts! + 1 });
      expect(deps.deleteMarketplaceListings).toHaveBeenCalledTimes(1);
    },
  );

  it('counts a failure reported inside the answer as a failure', async () => {
    deps.deleteMarketplaceListings.mockResolvedValue({ results: [{ success: false, error: 'Not found' }] });
    expect(await replay('fb.delete_listing', { listing_id: '5' })).toMatchObject({
      status: 'failed',
      last_error: 'fb.delete_listing replay: Not found',
    });
    deps.renewFacebookListing.mockResolvedValue({ success: false });
    expect(await replay('fb.renew_listing', { listing_id: '5' })).toMatchObject({
      status: 'failed',
      last_error: 'fb.renew_listing replay: the extension reported a failure',
    });
  });

  describe('price update', () => {
    it('skips the extension when the marketplace price already matches', async () => {
      deps.fetchFacebookListings.mockResolvedValue([
        { facebook_post_id: '9', price: 100 },
        { facebook_post_id: '12', price: 250_000 },
      ]);
      const row = await replay('fb.update_price', { listing_id: '12', new_price: 250_000 });
      expect(row.response).toEqual({ success: true, skipped: true, reason: 'price_already_matches' });
      expect(deps.fetchFacebookListings).toHaveBeenCalledWith({ access_token: 'at-now', user_id: 'u-now' });
      expect(deps.updateFacebookPrice).not.toHaveBeenCalled();
    });

    it.each([
      ['the price differs', async () => [{ facebook_post_id: '12', price: 1 }]],
      ['the price is text', async () => [{ facebook_post_id: '12', price: '250000' }]],
      ['the pre-check fails', () => Promise.reject('offline')],
    ])('updates when %s', async (_name, fetchRows) => {
      deps.fetchFacebookListings.mockImplementation(fetchRows);
      const row = await replay('fb.update_price', { listing_id: '12', new_price: 250_000 });
      expect(row.status).toBe('completed');
      expect(deps.updateFacebookPrice).toHaveBeenCalledWith({
        access_token: 'at-now',
        user_id: 'u-now',
        listing_id: '12',
        new_price: 250_000,
      });
    });
  });
});
