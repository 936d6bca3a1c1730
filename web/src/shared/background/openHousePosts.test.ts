import { beforeEach, describe, expect, it, vi } from 'vitest';

import { openHouseBackend } from '../../test/openHouseBackend';
import type { RecordedRunner } from '../outbox/recorded';
import { runDueOpenHousePosts, type OpenHouseDeps, type OpenHouseState } from './openHousePosts';
import { storedPostingEngine, type BatchArgs } from './postingEngine';

type Json = Record<string, unknown>;

const backend = openHouseBackend;

const house = (id: string, extra: Json = {}) => ({
  id,
  listing_id: 'L1',
  listing_address: '1 Elm St',
  event_label: 'Sunday Open House',
  status: 'scheduled',
  posts_published: 2,
  ...extra,
});
const post = (id: string, houseId: string, extra: Json = {}) => ({
  id,
  open_house_id: houseId,
  angle_id: 'a3',
  caption_body: 'Come see it Sunday',
  banner_text: 'OPEN SUNDAY',
  status: 'queued',
  ...extra,
});

let batches: BatchArgs[];
let state: OpenHouseState;

function deps(api: ReturnType<typeof backend>, run?: (args: BatchArgs) => Promise<unknown>): OpenHouseDeps {
  const runRecorded: RecordedRunner = (_kind, _payload, fn) => fn('id');
  return {
    fetch: api.fetch,
    projectUrl: () => 'https://p.test',
    anonKey: async () => 'anon',
    listings: () => [{ id: 'L1', address: '1 Elm St', description: 'Own text', photo_urls: ['a'] }],
    agentProfile: () => ({ firstName: 'Jane', brokerage: 'Desert Realty' }),
    destination: () => 'https://book.test/jane',
    createShortCodes: async () => ({
      byKey: { L1__round0: { code: 'Xy12Ab', qrUrl: 'q', shortUrl: 's' } },
      ok: true,
    }),
    engine: {
      ...storedPostingEngine(),
      runPostingBatch:
        run ??
        (async (args) => {
          batches.push(args);
          return {};
        }),
    },
    runRecorded,
    log: vi.fn(),
    storage: localStorage,
    now: () => new Date('2026-12-16T15:00:00Z'),
  };
}

beforeEach(() => {
  localStorage.clear();
  batches = [];
  state = { running: false, missing: false };
});

describe('open-house posts', () => {
  it('claims, posts and marks a queued post, and counts it for the open house', async () => {
    const api = backend([post('P1', 'H1')], [house('H1')]);
    const d = deps(api);
    await runDueOpenHousePosts({ userId: 'u1', accessToken: 'tok' }, state, d);
    expect(api.requests.map((r) => `${r.method} ${r.path.split('?')[0]}`)).toEqual([
      'POST /rest/v1/rpc/reset_stuck_open_house_posts',
      'GET /rest/v1/open_house_posts',
      'GET /rest/v1/open_houses',
      'PATCH /rest/v1/open_house_posts',
      'PATCH /rest/v1/open_house_posts',
      'PATCH /rest/v1/open_houses',
    ]);
    expect(api.requests[0]!.body).toEqual({ p_stale_threshold_minutes: 15, p_max_attempts: 5 });
    const query = new URLSearchParams(api.requests[1]!.path.split('?')[1]);
    expect(Object.fromEntries(query)).toEqual({
      select: '*',
      agent_id: 'eq.u1',
      status: 'eq.queued',
      scheduled_for: 'lte.2026-12-16T15:00:00.000Z',
      order: 'scheduled_for.asc',
      limit: '5',
    });
    expect(api.requests[3]).toMatchObject({
      path: '/rest/v1/open_house_posts?id=eq.P1&status=eq.queued',
      body: { status: 'posting' },
    });
    expect(batches[0]).toMatchObject({
      listings: [{ id: 'L1', description: 'Come see it Sunday' }],
      custom_description: 'Come see it Sunday',
      custom_footer: 'OPEN SUNDAY',
      include_mls: false,
      include_address: false,
      short_code_map: { L1__round0: { code: 'Xy12Ab' } },
      agent_card_profile: { fullName: 'Jane', brokerage: 'Desert Realty' },
    });
    expect(api.requests[4]!.body).toEqual({
      status: 'posted',
      posted_at: '2026-12-16T15:00:00.000Z',
      short_code: 'Xy12Ab',
    });
    expect(api.requests[5]!.body).toEqual({ posts_published: 3, status: 'active' });
    expect(d.log).toHaveBeenCalledWith('open_house.post_published', 'open_house_post', 'P1', {
      open_house_id: 'H1',
      angle_id: 'a3',
      listing_id: 'L1',
    });
    expect(JSON.parse(localStorage.getItem('tq_posted_today')!)).toMatchObject({ count: 1 });
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
  });

  it('leaves a paused open house queued and fails a post whose listing is not in the store', async () => {
    const api = backend(
      [post('P1', 'H1'), post('P2', 'H2')],
      [house('H1', { status: 'paused' }), house('H2', { listing_id: 'gone' })],
    );
    await runDueOpenHousePosts({ userId: 'u1', accessToken: 'tok' }, state, deps(api));
    const patches = api.requests.filter((r) => r.method === 'PATCH');
    expect(patches).toEqual([
      {
        method: 'PATCH',
        path: '/rest/v1/open_house_posts?id=eq.P2',
        body: { status: 'failed', error_message: 'Listing not in local cache' },
      },
    ]);
    expect(batches).toHaveLength(0);
  });

  it('marks a post failed with the start of the error when the batch throws', async () => {
    const api = backend([post('P1', 'H1')], [house('H1')]);
    await runDueOpenHousePosts(
      { userId: 'u1', accessToken: 'tok' },
      state,
      deps(api, async () => {
        throw new Error(`composer post failed: ${'x'.repeat(600)}`);
      }),
    );
    const last = api.requests.at(-1)!;
    expect(last.body!.status).toBe('failed');
    expect(String(last.body!.error_message)).toHaveLength(500);
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
  });

  it('stops for the page load when the backend lacks the tables, and waits for a held lock', async () => {
    const api = backend([post('P1', 'H1')], [house('H1')], {
      '/rest/v1/rpc/reset_stuck_open_house_posts': 404,
    });
    await runDueOpenHousePosts({ userId: 'u1', accessToken: 'tok' }, state, deps(api));
    expect(state.missing).toBe(true);
    await runDueOpenHousePosts({ userId: 'u1', accessToken: 'tok' }, state, deps(api));
    expect(api.requests).toHaveLength(1);

    const other = backend([post('P1', 'H1')], [house('H1')]);
    localStorage.setItem('tq_posting_lock', JSON.stringify({ type: 'manual' }));
    await runDueOpenHousePosts(
      { userId: 'u1', accessToken: 'tok' },
      { running: false, missing: false },
      deps(other),
    );
    expect(other.requests).toHaveLength(0);
  });

  it('counts a post that went out even when its record updates meet 404, and keeps the feature on', async () => {
    const api = backend([post('P1', 'H1')], [house('H1')], {
      'PATCH /rest/v1/open_houses': 404,
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const d = deps(api);
    await runDueOpenHousePosts({ userId: 'u1', accessToken: 'tok' }, state, d);
    expect(batches).toHaveLength(1);
    expect(state.missing).toBe(false);
    expect(JSON.parse(localStorage.getItem('tq_posted_today')!)).toMatchObject({ count: 1 });
    expect(d.log).toHaveBeenCalledWith(
      'open_house.post_published',
      'open_house_post',
      'P1',
      expect.anything(),
    );

    // A 404 of the open houses' read is that read's failure only.
    const houses404 = backend([post('P2', 'H1')], [house('H1')], { 'GET /rest/v1/open_houses': 404 });
    await runDueOpenHousePosts({ userId: 'u1', accessToken: 'tok' }, state, deps(houses404));
    expect(state.missing).toBe(false);
    expect(batches).toHaveLength(1);
  });
});
