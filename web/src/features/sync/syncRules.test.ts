import { describe, expect, it, vi } from 'vitest';

import { writeListingMetrics, type MetricsDeps } from './metricsWriter';
import {
  errorBody,
  errorTitle,
  importedEntry,
  knownIdsOf,
  metricsPrice,
  reconcile,
  shownCount,
} from './syncRules';

const cached = (n: number) => ({ id: `fb-${n}`, facebook_post_id: String(n), address: `${n} Elm` });
const post = (n: number, extra: Record<string, unknown> = {}) => ({
  facebookPostId: String(n),
  title: `${n} Elm`,
  ...extra,
});

describe('reconciling a sync answer with the cache', () => {
  it('prunes a full sync only within the safety limit', () => {
    const ten = Array.from({ length: 10 }, (_, i) => cached(i));
    const cases: [number, number, number, boolean][] = [
      // cache size, posts answered, expected pruned, refused
      [10, 4, 0, true],
      [10, 5, 5, false],
      [4, 1, 3, false],
    ];
    for (const [size, answered, pruned, refused] of cases) {
      const cache = ten.slice(0, size);
      const r = reconcile(
        cache,
        cache.slice(0, answered).map((_, i) => post(i)),
        'full',
      );
      expect(r.pruned, `${size}/${answered}`).toBe(pruned);
      expect(r.cache).toHaveLength(size - pruned);
      expect(r.refusal !== null).toBe(refused);
    }
    expect(reconcile(ten, [post(0)], 'quick').cache).toHaveLength(10);
    expect(reconcile(ten, [post(1), post(2), post(3), post(4)], 'full').refusal).toEqual({
      removed: 6,
      total: 10,
      percent: 60,
    });
  });

  it('back-fills an id by title and keeps posts that never had one', () => {
    const cache = [
      { id: 'local-1', address: '  12 Oak Ave ', facebook_post_id: 'pending' },
      { id: 'local-2', address: 'Never posted' },
    ];
    const r = reconcile(cache, [post(777, { title: '12 OAK AVE' })], 'full');
    expect(r.backfilled).toBe(1);
    expect(r.cache[0]).toMatchObject({
      id: 'fb-777',
      facebook_post_id: '777',
      facebook_post_url: 'https://www.facebook.com/marketplace/item/777/',
    });
    expect(r.cache[1]).toEqual(cache[1]);
    expect(r.pruned).toBe(0);
  });

  it('knows only all-digit ids and reads the shown count by precedence', () => {
    expect([
      ...knownIdsOf([{ id: 'fb-12', facebook_post_id: 'x9' }, { facebook_id: 34 }, null, 'junk']),
    ]).toEqual(['12', '34']);
    expect(shownCount({ total: 57, listings_count: 3 }, new Array(50))).toBe(57);
    expect(shownCount({ count: 'many' }, new Array(50))).toBe(50);
  });

  it('reads price texts for imports and metrics', () => {
    expect(
      importedEntry(post(5, { price: '$425,000', title: '' }), '2026-12-16T00:00:00.000Z'),
    ).toMatchObject({
      id: 'fb-5',
      address: 'Imported Listing',
      list_price: 425000,
      status: 'AVAILABLE',
      source: 'fb_sync',
      posted_at: '2026-12-16T00:00:00.000Z',
      photo_urls: [],
      clicks: 0,
    });
    expect([
      metricsPrice('$425,000'),
      metricsPrice(1999.6),
      metricsPrice('Free'),
      metricsPrice('$0'),
    ]).toEqual([425000, 2000, null, null]);
  });

  it('titles errors by their fix code and strips the code from the text', () => {
    expect(errorTitle('FB_NOT_LOGGED_IN: Log in to Facebook')).toBe('Facebook session not found');
    expect(errorBody('FB_NOT_LOGGED_IN:   Log in to Facebook')).toBe('Log in to Facebook');
    expect(errorTitle('BACKEND_UNREACHABLE: down')).toBe('Sync failed');
    expect(errorBody('BACKEND_UNREACHABLE: down')).toBe('down');
    expect(errorBody('OTHER: kept')).toBe('OTHER: kept');
  });
});

describe('listing-metrics writer', () => {
  const deps = (status = 201) => {
    const fetch = vi.fn(async (_url: string, _init: RequestInit) => new Response(null, { status }));
    const d: MetricsDeps = {
      fetch,
      projectUrl: () => 'https://p.test',
      now: () => new Date('2026-03-04T23:30:00Z'),
    };
    return { d, fetch };
  };
  const ctx = { accessToken: 't', userId: 'u', supabaseAnonKey: 'k' };

  it('writes the all-digit rows as one upsert for the UTC day', async () => {
    const { d, fetch } = deps();
    const n = await writeListingMetrics(
      [
        { listing_facebook_id: '123', address: '1 Elm', list_price: 10.4, clicks: 'x', bathrooms: 2.5 },
        { listing_facebook_id: '12a' },
      ],
      ctx,
      d,
    );
    expect(n).toBe(1);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('https://p.test/rest/v1/listing_metrics_daily');
    expect(init.headers).toMatchObject({
      Authorization: 'Bearer t',
      apikey: 'k',
      Prefer: 'resolution=merge-duplicates,return=minimal',
    });
    expect(JSON.parse(String(init.body))).toEqual([
      expect.objectContaining({
        user_id: 'u',
        listing_facebook_id: '123',
        snapshot_date: '2026-03-04',
        list_price: 10,
        clicks: null,
        bathrooms: 2.5,
        saves: null,
      }),
    ]);
  });

  it('answers 0, or null on missing auth and failures', async () => {
    const { d, fetch } = deps(500);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(await writeListingMetrics([], ctx, d)).toBe(0);
    expect(await writeListingMetrics([{ listing_facebook_id: 'x' }], ctx, d)).toBe(0);
    expect(await writeListingMetrics([{ listing_facebook_id: '1' }], { ...ctx, userId: '' }, d)).toBeNull();
    expect(await writeListingMetrics([{ listing_facebook_id: '1' }], ctx, d)).toBeNull();
    fetch.mockRejectedValueOnce(new TypeError('offline'));
    expect(await writeListingMetrics([{ listing_facebook_id: '1' }], ctx, d)).toBeNull();
    expect(warn.mock.calls.map((c) => String(c[0]))).toEqual([
      '[listing-metrics-writer] Missing auth context — skipping snapshot',
      '[listing-metrics-writer] Snapshot write failed: 500 ',
      '[listing-metrics-writer] Snapshot network error:',
    ]);
    warn.mockRestore();
  });
});
