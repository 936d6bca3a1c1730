import {
  applyProgress,
  EMPTY_BANNER,
  findRow,
  headline,
  historyEntry,
  liveListingRecord,
  notificationFor,
  prependHistory,
  progressPercent,
  rowsFor,
  type BannerState,
  type ProgressEvent,
} from './postingProgress';

function run(addresses: Record<string, string>, events: ProgressEvent[]) {
  let state: BannerState = { ...EMPTY_BANNER, rows: rowsFor(addresses) };
  const succeededKeys: string[] = [];
  const ends: string[] = [];
  for (const e of events) {
    const out = applyProgress(state, e);
    state = out.state;
    if (out.succeededKey) succeededKeys.push(out.succeededKey);
    if (out.ended) ends.push(out.ended);
  }
  return { state, succeededKeys, ends, statuses: state.rows.map((r) => `${r.key}:${r.status}`) };
}

describe('post-progress events', () => {
  it('marks the rounds of a listing posted twice in turn', () => {
    const out = run({ a__round0: '1 Elm', a__round1: '1 Elm' }, [
      { status: 'posting', listingId: 'a', current: 0, total: 2 },
      { status: 'posted', listingId: 'a', success: true, current: 1 },
      { status: 'posting', listingId: 'a' },
      { status: 'posted', listingId: 'a', success: true, current: 2 },
      { status: 'complete', current: 2, total: 2, message: 'Done — 2 succeeded, 0 failed.' },
    ]);
    expect(out.statuses).toEqual(['a__round0:success', 'a__round1:success']);
    expect(out.succeededKeys).toEqual(['a__round0', 'a__round1']);
    expect(out.ends).toEqual(['complete']);
    expect(out.state.message).toBe('Done — 2 succeeded, 0 failed.');
  });

  it('a failed post becomes an error row in the failed set; cancel turns the rest cancelled', () => {
    const out = run({ a: '1 Elm', b: '2 Oak', c: '3 Ash' }, [
      { status: 'posting', listingId: 'a' },
      { status: 'posted', listingId: 'a', success: false, message: 'boom' },
      { status: 'posting', listingId: 'b' },
      { status: 'cancelled' },
    ]);
    expect(out.statuses).toEqual(['a:error', 'b:cancelled', 'c:cancelled']);
    expect(out.state.failed).toEqual(['a']);
    expect(out.state.rows[0]!.message).toBe('boom');
    expect(out.ends).toEqual(['cancelled']);
  });

  it('ignores events for unknown ids and rows in a state that the event cannot take', () => {
    const rows = rowsFor({ a: 'x' });
    expect(findRow(rows, 'zz', ['pending'])).toBe(-1);
    expect(findRow([{ key: 'a', status: 'success' }], 'a', ['pending', 'posting'])).toBe(-1);
    // An id that is only a prefix of another id does not match it.
    expect(findRow(rowsFor({ ab: 'x' }), 'a', ['pending'])).toBe(-1);
  });
});

describe('batch outcome records', () => {
  it('history lists successes, failures and the rest as cancelled and retryable', () => {
    const entry = historyEntry({ a: '1 Elm', b: '2 Oak', c: '', d: '4 Fir' }, ['a'], ['b'], 'id-1', 'T');
    expect(entry).toEqual({
      id: 'id-1',
      date: 'T',
      successCount: 1,
      failedCount: 1,
      cancelledCount: 2,
      successListings: ['1 Elm'],
      failedListings: ['2 Oak'],
      listings: [
        { id: 'a', address: '1 Elm', status: 'success' },
        { id: 'b', address: '2 Oak', status: 'failed' },
        { id: 'c', address: 'Unknown', status: 'cancelled' },
        { id: 'd', address: '4 Fir', status: 'cancelled' },
      ],
      retryableIds: ['b', 'c', 'd'],
    });
  });

  it('history keeps fifty entries, newest first, and starts anew over an unreadable list', () => {
    const entry = historyEntry({}, [], [], 'new', 'T');
    const full = Array.from({ length: 50 }, (_, i) => ({ id: i }));
    const next = prependHistory(full, entry);
    expect(next).toHaveLength(50);
    expect(next[0]).toBe(entry);
    expect(prependHistory('garbage', entry)).toEqual([entry]);
  });

  it('live listing record numbers repeated posts and fills missing values', () => {
    const existing = [{ mls_id: 'a' }, { mls_id: 'b' }];
    const record = liveListingRecord(
      { id: 'a', address: '1 Elm', list_price: '450000', photo_urls: ['p', 3] },
      'a',
      existing,
      {
        id: 'u',
        postedAt: 'T',
        facebookPostId: 'fb9',
      },
    );
    expect(record).toMatchObject({
      id: 'u',
      mls_id: 'a',
      address: '1 Elm',
      city: '',
      list_price: 450000,
      bedrooms: 0,
      photo_urls: ['p'],
      post_number: 2,
      facebook_post_id: 'fb9',
      listing_ref_id: '',
    });
  });

  it.each([
    ['cancelled', 1, 0, 'Posting cancelled', 'Open the app to see what was already posted.'],
    ['error', 0, 0, 'Posting hit an error', 'Open the app to see the error and what to retry.'],
    ['complete', 1, 0, '✓ Posted 1 listing', 'All listings live on Facebook Marketplace.'],
    ['complete', 3, 0, '✓ Posted 3 listings', 'All listings live on Facebook Marketplace.'],
    ['complete', 0, 2, '✗ All 2 posts failed', 'Open the app to retry the failures.'],
    ['complete', 2, 1, 'Posted 2, 1 failed', 'Open the app to retry the failures.'],
  ] as const)('notification for %s with %i ok and %i failed', (end, ok, bad, title, body) => {
    expect(notificationFor(end, ok, bad)).toEqual({ title, body });
  });
});

describe('banner strip', () => {
  it.each([
    [{ cancelling: true, current: 1, total: 3, queued: 2, minutes: 5 }, 'Cancelling...'],
    [
      { cancelling: false, current: 1, total: 3, queued: 2, minutes: 0 },
      'Posting in progress — 2 remaining (2 queued)',
    ],
    [
      { cancelling: false, current: 2, total: 3, queued: 0, minutes: 4 },
      'Posting in progress — 1 remaining · 4 min',
    ],
  ])('headline %j', (args, text) => {
    expect(headline(args)).toBe(text);
  });

  it.each([
    [1, 3, 33],
    [0, 0, 0],
    [3, 3, 100],
  ])('progress %i of %i is %i %%', (current, total, percent) => {
    expect(progressPercent(current, total)).toBe(percent);
  });
});
