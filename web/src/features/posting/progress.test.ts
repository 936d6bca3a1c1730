import {
  candidateListings,
  dailyLimitText,
  distinctListingIds,
  buildPostList,
  estimatedDuration,
  lockConflictText,
  photoPlan,
  postKeys,
  readPostingOptions,
  resultTitle,
  selectListings,
  templatePreview,
} from './postingOptions';
import { applyPanelEvent, initialPanel, overallPercent, runResultOf, type PanelEvent } from './progress';

const run = (keys: Record<string, string>, events: PanelEvent[]) =>
  events.reduce(applyPanelEvent, initialPanel(Object.keys(keys).length, keys));

describe('progress panel', () => {
  it('moves the rounds of one listing in turn', () => {
    const keys = { a__round0: '1 Elm (Round 1)', a__round1: '1 Elm (Round 2)' };
    let s = run(keys, [{ status: 'posting', listingId: 'a', current: 1, total: 2 }]);
    expect(s.rows.map((r) => r.status)).toEqual(['posting', 'pending']);
    s = run(keys, [
      { status: 'posting', listingId: 'a' },
      { status: 'posted', listingId: 'a', success: true },
      { status: 'posting', listingId: 'a' },
    ]);
    expect(s.rows.map((r) => r.status)).toEqual(['success', 'posting']);
    expect(overallPercent(s)).toBe(50);
  });

  it('turns the rows left into errors on an error event', () => {
    const keys = { a: 'A', b: 'B', c: 'C', d: 'D', e: 'E' };
    const s = run(keys, [
      { status: 'posted', listingId: 'a', success: true },
      { status: 'posted', listingId: 'b', success: true },
      { status: 'posting', listingId: 'c' },
      { status: 'error', message: 'Extension gone' },
    ]);
    expect(s.isFinished).toBe(true);
    expect(s.rows.slice(2).map((r) => [r.status, r.errorDetail])).toEqual([
      ['error', 'Extension gone'],
      ['error', 'Extension gone'],
      ['error', 'Extension gone'],
    ]);
    expect(runResultOf(s)).toMatchObject({ succeeded: 2, failed: 3, failedIds: ['c', 'd', 'e'] });
  });

  it('sums up the most frequent failures, needs-review rows and cancelled rows', () => {
    const keys = { a: 'A', b: 'B', c: 'C', d: 'D', e: 'E', f: 'F', g: 'G' };
    const s = run(keys, [
      { status: 'posted', listingId: 'a', success: false, message: ' A ' },
      { status: 'posted', listingId: 'b', success: false, message: 'B' },
      { status: 'posted', listingId: 'c', success: false, message: 'A' },
      { status: 'posted', listingId: 'd', success: false, message: 'C' },
      { status: 'posted', listingId: 'x', success: false, message: 'not ours' },
      { status: 'needs_review', listingId: 'e', message: 'Check it' },
      { status: 'cancelled', message: 'Cancelled — 0 posted, 2 skipped.' },
    ]);
    const result = runResultOf(s);
    expect(result.errorMessage).toBe('A (2×)  •  B  •  C');
    expect(result).toMatchObject({ needsReview: 1, needsReviewIds: ['e'], reviewMessage: 'Check it' });
    expect(s.rows.filter((r) => r.status === 'cancelled').map((r) => [r.id, r.message])).toEqual([
      ['f', 'Cancelled'],
      ['g', 'Cancelled'],
    ]);
    expect(overallPercent(s)).toBe(100);
    expect(runResultOf(run({ a: 'A' }, [{ status: 'needs_review', listingId: 'a' }])).reviewMessage).toBe(
      'This post may have gone through — please check your Marketplace before retrying.',
    );
  });
});

describe('post list and options', () => {
  const photos = (n: number) => Array.from({ length: n }, (_, i) => `p${i}`);

  it.each([
    [10, [0, 4, 8]],
    [6, [0, 4, 2]],
    [0, [0, 0, 0]],
  ])('rounds of a listing with %i photos start at %j', (n, offsets) => {
    const list = buildPostList([{ id: 'a', photo_urls: photos(n) }], 3, 4);
    expect(list.map((l) => l._photoOffset)).toEqual(offsets);
    expect(list.map((l) => l._allowRepost)).toEqual([false, true, true]);
    expect(list.every((l) => l._maxPhotos === 4)).toBe(true);
  });

  it('orders the post list round by round and keys rounds apart', () => {
    const sel = [
      { id: 'a', address: '1 Elm' },
      { id: 'b', address: '2 Oak', _isRepost: true },
    ];
    expect(
      buildPostList(sel, 2, 5).map(
        (l) => `${String(l.id)}:${String(l._roundNumber)}:${String(l._allowRepost)}`,
      ),
    ).toEqual(['a:0:false', 'b:0:true', 'a:1:true', 'b:1:true']);
    expect(postKeys(sel, 1)).toEqual({ a: '1 Elm', b: '2 Oak' });
    expect(postKeys(sel, 2)).toEqual({
      a__round0: '1 Elm (Round 1)',
      b__round0: '2 Oak (Round 1)',
      a__round1: '1 Elm (Round 2)',
      b__round1: '2 Oak (Round 2)',
    });
  });

  it('takes the first 10 of 12 selected and marks reposts', () => {
    const mls = Array.from({ length: 12 }, (_, i) => ({ id: `m${i}`, city: 'Mesa', zip_code: '85201' }));
    const live = [{ id: 'live1', mls_number: 'X1', facebook_id: 'fb-9', status: 'Posted' }];
    const withMls = [
      ...mls,
      { id: 'mx', mls_number: 'X1', address: '9 Ash', city: 'Mesa', zip_code: '1', list_price: 5 },
    ];
    const candidates = candidateListings(withMls, live);
    const merged = candidates.at(-1)!;
    expect(merged).toMatchObject({ id: 'live1', address: '9 Ash', facebook_id: 'fb-9', list_price: 5 });
    expect(merged._missingPostData).toBeUndefined();
    expect(candidateListings([], [{ id: 'l2', city: 'Mesa' }])[0]!._missingPostData).toBe(true);

    const ids = [...mls.map((m) => m.id)];
    expect(selectListings(candidates, ids)).toHaveLength(10);
    const [repost] = selectListings(candidates, ['live1']);
    expect(repost).toMatchObject({ _isRepost: true, facebook_post_id: 'fb-9' });
  });

  it.each([
    [1, 7, '0 min'],
    [3, 7, '18 min'],
    [10, 7, '1.4 hr'],
    [10, 30, '5.9 hrs'],
  ])('estimates %i posts %i min apart as %s', (total, delay, text) => {
    expect(estimatedDuration(total, delay)).toBe(text);
  });

  it.each([
    [5, 3, 4, '~1/round (need ~12 for 4/round)'],
    [2, 3, 1, '~1/round (need ~3 for 1/round)'],
    [14, 3, 4, '2 round(s) with 5 photos, 1 with 4'],
    [12, 3, 4, '4 photos each round'],
  ])('plans %i photos over %i rounds of %i', (n, t, p, text) => {
    expect(photoPlan(n, t, p)).toBe(text);
  });

  it('fills the template preview case-insensitively', () => {
    expect(
      templatePreview('{ADDRESS} {price} {Beds}/{baths} {sqft} {other}', {
        address: '1 Elm',
        list_price: 450000,
        bedrooms: 3,
        sqft: 1850,
      }),
    ).toBe('1 Elm $450,000 3/ 1,850 {other}');
  });

  it('reads stored options over the defaults and clamps them', () => {
    localStorage.setItem(
      'tq_settings_posting',
      JSON.stringify({
        photosPerPost: 80,
        delayBetweenPosts: 3,
        additionalInfo: { brokerage: false, address: true },
        customCta: 'Call',
      }),
    );
    expect(readPostingOptions()).toMatchObject({
      photosPerPost: 50,
      delayBetweenPosts: 7,
      includeBrokerage: false,
      includeAgent: true,
      includeAddress: true,
      includeMls: false,
      customFooter: 'Call',
      callToAction: 'contact',
    });
    localStorage.setItem('tq_settings_posting', '{broken');
    expect(readPostingOptions()).toMatchObject({ photosPerPost: 10, delayBetweenPosts: 7, retryCount: 2 });
  });

  it('retries each listing of a multi-round run once', () => {
    expect(distinctListingIds(['a__round0', 'b__round0', 'a__round2', 'c'])).toEqual(['a', 'b', 'c']);
  });

  it('words the refusals and titles', () => {
    expect(dailyLimitText(8, 2, 3)).toBe(
      "Daily post limit hit.\n\nYou've posted 8 today across all campaigns + manual posts.\nDaily ceiling is 10 for Facebook safety.\nYou can post 2 more today; this attempt wants 3.\n\nTry again tomorrow, or split this into smaller batches.",
    );
    expect(lockConflictText({ type: 'campaign', sourceName: 'Spring' })).toBe(
      'A campaign "Spring" is currently running. Manual posting may conflict.',
    );
    expect(lockConflictText({ type: 'scheduled' })).toBe(
      'A scheduled post is currently running. Manual posting may conflict.',
    );
    expect(resultTitle({ succeeded: 0, failed: 0, failedIds: [], needsReview: 1 })).toBe(
      'Almost done — one quick check',
    );
    expect(resultTitle({ succeeded: 0, failed: 2, failedIds: [] })).toBe('Posting Failed');
    expect(resultTitle({ succeeded: 1, failed: 0, failedIds: [], needsReview: 1 })).toBe(
      'Posting Partially Complete',
    );
    expect(resultTitle({ succeeded: 2, failed: 0, failedIds: [] })).toBe('Posting Complete');
  });
});
