import { resetLanesForTests } from '../ipc/lanes';
import { setShellForTests } from '../ipc/shell';
import { recordedAnswer } from '../../test/contract';
import { FakeShell, malformed, PENDING, type RecordedCall } from '../../test/fakeShell';
import {
  cancelPostingBatch,
  fillTemplate,
  guessListingKind,
  pickPhotos,
  runPostingBatch,
  type PostingBatch,
} from './engine';
import { acquirePostingLock, readPostingLock, releasePostingLock } from './lock';

const photos = (n: number) => Array.from({ length: n }, (_, i) => `p${i + 1}`);
const listing = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  address: `${id} Main St`,
  city: 'Mesa',
  state: 'AZ',
  zip_code: '85201',
  photo_urls: photos(3),
  description: `About ${id}`,
  ...extra,
});

// The program's answer to a post, with a marketplace id of its own per listing.
const postedAnswer = (id: string) => ({
  ...recordedAnswer<Record<string, unknown>>('post_one_listing_via_extension'),
  listing_id: `mp-${id}`,
  facebook_post_url: `https://www.facebook.com/marketplace/item/mp-${id}/`,
});

let shell: FakeShell;
let answers: Record<string, unknown>;

function progress(): Record<string, unknown>[] {
  return shell.emitted
    .filter((e) => e.event === 'post-progress')
    .map((e) => e.payload as Record<string, unknown>);
}
const posted = () =>
  shell
    .callsOf('post_one_listing_via_extension')
    .map((c) => (c.args?.params as Record<string, unknown>) ?? {});

function batch(listings: Record<string, unknown>[], extra: Partial<PostingBatch> = {}): PostingBatch {
  return { access_token: 'tok', user_id: 'u1', listings, ...extra };
}

beforeEach(() => {
  localStorage.clear();
  answers = {};
  shell = new FakeShell().on(
    'post_one_listing_via_extension',
    (args: Record<string, unknown> | undefined) => {
      const params = args?.params as { listing: { id: string } };
      const answer = answers[params.listing.id] ?? postedAnswer(params.listing.id);
      if (answer instanceof Error || typeof answer === 'string') throw answer;
      return answer;
    },
  );
  setShellForTests(shell);
  resetLanesForTests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('photo rotation', () => {
  it.each([
    [
      'budget 4 from offset 8 wraps to the start',
      10,
      { _photoOffset: 8, _maxPhotos: 4 },
      undefined,
      ['p9', 'p10', 'p1', 'p2'],
    ],
    [
      'offset -1 starts at the last photo',
      10,
      { _photoOffset: -1, _maxPhotos: 3 },
      undefined,
      ['p10', 'p1', 'p2'],
    ],
    [
      'fewer photos than the budget keeps them all, in order',
      3,
      { _photoOffset: 2, _maxPhotos: 10 },
      undefined,
      ['p1', 'p2', 'p3'],
    ],
    ["the batch's budget applies without the listing's own", 6, { _photoOffset: 7 }, 2, ['p2', 'p3']],
    ['no budget at all keeps every photo', 4, {}, undefined, ['p1', 'p2', 'p3', 'p4']],
  ])('%s', (_name, n, hints, batchMax, expected) => {
    expect(pickPhotos({ photo_urls: photos(n), ...hints }, batchMax).photo_urls).toEqual(expected);
  });
});

describe('listing kind', () => {
  it.each([
    [{ price: 2500, listing_category: 'Residential Sale' }, 'rental'],
    [{ price: 2500, listing_category: 'Land' }, 'sale'],
    [{ price: 2500, property_type: 'Commercial' }, 'sale'],
    [{ price: 450000 }, 'sale'],
    [{ price: '10000' }, 'rental'],
    [{ price: 10001 }, 'sale'],
    [{ price_type: ' Monthly ' }, 'rental'],
    [{ listing_category: 'Residential Lease' }, 'rental'],
  ])('%j is a %s', (l, kind) => {
    expect(guessListingKind(l)).toBe(kind);
  });

  it('posts a rental with the monthly price type', async () => {
    await runPostingBatch(batch([listing('r', { price: 2500, listing_category: 'Residential Sale' })]));
    expect((posted()[0]!.listing as Record<string, unknown>).price_type).toBe('monthly');
  });
});

it('fills a template from the listing, leaving unknown keys empty', () => {
  expect(fillTemplate('{{ address }} · {{beds}} bd {{nope}}!', { address: '1 Elm', beds: 3 })).toBe(
    '1 Elm · 3 bd !',
  );
});

describe('a batch', () => {
  it('posts each listing, classifies failures by their text and sums up', async () => {
    answers = {
      b: 'composer_post_incomplete: stage=publish timeout',
      c: 'composer_post_unverified:   the composer closed early  ',
      d: 'composer_post_unverified:',
      // The program answers failures as error texts; an answer that says so itself is still a failure.
      e: malformed({ success: false }),
    };
    const outcome = await runPostingBatch(
      batch(
        ['a', 'b', 'c', 'd', 'e'].map((id) => listing(id)),
        { custom_footer: 'never sent' },
      ),
    );

    expect(outcome).toMatchObject({
      succeeded: 1,
      failed: 2,
      failedIds: ['b', 'e'],
      unverified: 2,
      unverifiedIds: ['c', 'd'],
    });
    expect(outcome.outcomes[0]).toEqual({
      listing_id: 'a',
      success: true,
      facebook_post_id: 'mp-a',
      facebook_post_url: 'https://www.facebook.com/marketplace/item/mp-a/',
    });
    const events = progress();
    expect(events[0]).toMatchObject({
      status: 'starting',
      current: 0,
      total: 5,
      message: 'Posting 5 listings…',
    });
    expect(events).toContainEqual(
      expect.objectContaining({
        status: 'posting',
        listingId: 'a',
        message: 'Posting "a Main St, Mesa" (1/5)…',
      }),
    );
    expect(events).toContainEqual(
      expect.objectContaining({
        status: 'posted',
        listingId: 'a',
        success: true,
        message: 'Posted "a Main St, Mesa".',
      }),
    );
    expect(events).toContainEqual(
      expect.objectContaining({
        status: 'posted',
        listingId: 'b',
        success: false,
        message: 'composer_post_incomplete: stage=publish timeout',
      }),
    );
    expect(events).toContainEqual(
      expect.objectContaining({
        status: 'needs_review',
        listingId: 'c',
        message: 'the composer closed early',
      }),
    );
    expect(events).toContainEqual(
      expect.objectContaining({
        status: 'needs_review',
        listingId: 'd',
        message: 'This post may have gone through — please check your Marketplace before retrying.',
      }),
    );
    expect(events).toContainEqual(
      expect.objectContaining({
        status: 'posted',
        listingId: 'e',
        message: 'Posting failed without a specific reason.',
      }),
    );
    expect(events.at(-1)).toEqual({
      status: 'complete',
      current: 5,
      total: 5,
      message: 'Done — 1 succeeded, 2 failed, 2 need a quick check.',
    });

    const first = posted()[0]!;
    expect(first).not.toHaveProperty('custom_footer');
    expect(first).toMatchObject({ access_token: 'tok', user_id: 'u1' });
    // The body carries the compliance footer stamped by the page.
    expect(String((first.listing as Record<string, unknown>).description)).toMatch(/^About a/);
    expect(String((first.listing as Record<string, unknown>).description).length).toBeGreaterThan(
      'About a'.length,
    );
  });

  it('counts a contract violation or a lane time-out as a failed listing and goes on', async () => {
    vi.useFakeTimers();
    shell.on('post_one_listing_via_extension', (args: Record<string, unknown> | undefined) => {
      const id = (args?.params as { listing: { id: string } }).listing.id;
      if (id === 'a') return malformed({ success: 'yes' });
      if (id === 'b') return PENDING;
      return postedAnswer(id);
    });
    const running = runPostingBatch(batch([listing('a'), listing('b'), listing('c')]));
    await vi.advanceTimersByTimeAsync(240_000);
    const outcome = await running;
    expect(outcome.failedIds).toEqual(['a', 'b']);
    expect(outcome.succeeded).toBe(1);
    expect(String(outcome.outcomes[1]!.error)).toMatch(/timed out/);
  });

  it('uses the custom description before the template and the template before the remarks', async () => {
    await runPostingBatch(
      batch([listing('a')], { custom_description: '  Mine  ', description_template: 'T {{id}}' }),
    );
    await runPostingBatch(batch([listing('b')], { description_template: 'T {{id}}' }));
    await runPostingBatch(batch([listing('c', { description: undefined, public_remarks: 'Remarks' })]));
    const bodies = posted().map((p) => String((p.listing as Record<string, unknown>).description));
    expect(bodies[0]).toMatch(/^Mine/);
    expect(bodies[1]).toMatch(/^T b/);
    expect(bodies[2]).toMatch(/^Remarks/);
  });

  it('waits 85 % to 130 % of the delay between posts and not after the last', async () => {
    vi.useFakeTimers();
    for (const [r, wait] of [
      [0, 5_950],
      [0.999_999, 9_100],
    ] as const) {
      shell.emitted.length = 0;
      shell.calls.length = 0;
      vi.spyOn(Math, 'random').mockReturnValue(r);
      const running = runPostingBatch(batch([listing('a'), listing('b')], { delay_between_posts: 7 }));
      await vi.advanceTimersByTimeAsync(0);
      expect(posted()).toHaveLength(1);
      expect(progress()).toContainEqual(
        expect.objectContaining({
          status: 'waiting',
          message: `Waiting ${Math.round(wait / 1000)}s before next post…`,
        }),
      );
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(posted()).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(posted()).toHaveLength(2);
      await running;
      expect(progress().filter((e) => e.status === 'waiting')).toHaveLength(1);
    }
  });

  it('stops within 500 ms of a cancel during a wait and counts the rest as skipped', async () => {
    vi.useFakeTimers();
    const running = runPostingBatch(
      batch([listing('a'), listing('b'), listing('c')], { delay_between_posts: 60 }),
    );
    await vi.advanceTimersByTimeAsync(10_000);
    cancelPostingBatch();
    await vi.advanceTimersByTimeAsync(500);
    const outcome = await running;
    expect(outcome.succeeded).toBe(1);
    expect(posted()).toHaveLength(1);
    expect(progress().at(-1)).toEqual({
      status: 'cancelled',
      current: 3,
      total: 3,
      message: 'Cancelled — 1 posted, 2 skipped.',
    });
    // The next batch starts with the flag lowered.
    await runPostingBatch(batch([listing('d')]));
    expect(posted()).toHaveLength(2);
  });

  it('keeps its lock alive through long waits', async () => {
    vi.useFakeTimers();
    expect(acquirePostingLock({ type: 'manual', startedAt: new Date().toISOString() })).toBe(true);
    const running = runPostingBatch(batch([listing('a'), listing('b')], { delay_between_posts: 900 }));
    await vi.advanceTimersByTimeAsync(12 * 60_000);
    expect(readPostingLock()).not.toBeNull();
    cancelPostingBatch();
    await vi.advanceTimersByTimeAsync(500);
    await running;
    releasePostingLock();
  });

  it('keeps its lock alive while one slow post is in flight', async () => {
    vi.useFakeTimers();
    acquirePostingLock({ type: 'manual', startedAt: new Date().toISOString() });
    let settle: ((v: unknown) => void) | undefined;
    shell.on('post_one_listing_via_extension', (_args: unknown, call: RecordedCall) => {
      settle = call.resolve;
      return PENDING;
    });
    const running = runPostingBatch(batch([listing('a')]));
    // The lane lets one post run for 240 s; the lock goes stale 180 s after a heartbeat.
    let elapsed = 0;
    for (const at of [60_000, 181_000, 239_000]) {
      await vi.advanceTimersByTimeAsync(at - elapsed);
      elapsed = at;
      expect(readPostingLock(), `after ${at} ms`).not.toBeNull();
    }
    settle!({ listing_id: '91001', photo_ids: [], posted_at_ms: Date.now() });
    expect((await running).succeeded).toBe(1);
    releasePostingLock();
  });

  it('goes on when a progress event cannot be sent', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    shell.emit = () => Promise.reject(new Error('closed'));
    const outcome = await runPostingBatch(batch([listing('a')]));
    await Promise.resolve();
    expect(outcome.succeeded).toBe(1);
    expect(warn).toHaveBeenCalledWith('[ext-only-posting] emit failed', expect.anything());
  });
});
