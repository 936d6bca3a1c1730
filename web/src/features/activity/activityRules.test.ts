import {
  applyProgress,
  isStuck,
  leaderboard,
  permissionNetwork,
  postedAge,
  responseDuration,
  retryAll,
  type QueueRow,
} from './activityRules';

const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);
const DAY = 86_400_000;
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe('leaderboard', () => {
  it('counts posts per listing across rounds and keeps the latest date', () => {
    const rows = leaderboard([
      { date: ago(DAY), successListings: ['12 Elm St', '12 Elm St__round2'], failedListings: ['9 Oak'] },
      { date: ago(3 * DAY), successListings: ['9 Oak'], failedListings: ['12 Elm St'] },
    ]);
    expect(rows).toEqual([
      {
        listingId: '12 Elm St',
        totalPosts: 3,
        successPosts: 2,
        failedPosts: 1,
        successRate: 2 / 3,
        lastPostedAt: ago(DAY),
      },
      {
        listingId: '9 Oak',
        totalPosts: 2,
        successPosts: 1,
        failedPosts: 1,
        successRate: 0.5,
        lastPostedAt: ago(DAY),
      },
    ]);
  });

  it.each([
    [null, '—'],
    [ago(60_000), 'today'],
    [ago(DAY + 1), 'yesterday'],
    [ago(6 * DAY), '6d ago'],
    [ago(15 * DAY), '2w ago'],
    [ago(65 * DAY), '2mo ago'],
  ])('ages %s as %s', (iso, text) => {
    expect(postedAge(iso, NOW)).toBe(text);
  });
});

describe('permission network', () => {
  it('ranks by approval rate, then approvals, and measures response times', () => {
    const req = (email: string, status: string, extra: Record<string, string> = {}) => ({
      granter_email: email,
      status,
      created_at: ago(2 * DAY),
      ...extra,
    });
    const rows = permissionNetwork([
      ...Array.from({ length: 10 }, (_, i) => req('Many@X.com ', i < 5 ? 'approved' : 'denied')),
      req('few@x.com', 'approved', {
        granter_name: 'Fran Few',
        responded_at: new Date(NOW - 2 * DAY + 90 * 60_000).toISOString(),
        scope: 'blanket_agent',
      }),
      req('few@x.com', 'approved'),
      req('few@x.com', 'approved'),
      req('few@x.com', 'pending'),
      req('', 'approved'),
    ]);
    expect(rows.map((r) => [r.email, r.approved, r.totalRequests])).toEqual([
      ['few@x.com', 3, 4],
      ['many@x.com', 5, 10],
    ]);
    expect(rows[0]).toMatchObject({
      name: 'Fran Few',
      hasBlanket: true,
      pending: 1,
      meanResponseMs: 90 * 60_000,
    });
    expect(rows[1]).toMatchObject({ name: 'many@x.com', hasBlanket: false, meanResponseMs: 0 });
    expect(responseDuration(rows[0]!.meanResponseMs)).toBe('1.5h');
  });

  it.each([
    [30 * 60_000, '30m'],
    [47 * 3_600_000, '47.0h'],
    [72 * 3_600_000, '3.0d'],
  ])('prints %d ms as %s', (ms, text) => {
    expect(responseDuration(ms)).toBe(text);
  });
});

describe('retry all', () => {
  it('joins the retryable ids of the last 14 days', () => {
    expect(
      retryAll(
        [
          { date: ago(3 * DAY), retryableIds: ['a', 'b'] },
          { date: ago(10 * DAY), retryableIds: ['b', 'c'] },
          { date: ago(20 * DAY), retryableIds: ['d'] },
          { date: ago(DAY), retryableIds: [] },
        ],
        NOW,
      ),
    ).toEqual({ ids: ['a', 'b', 'c'], sessions: 2 });
  });
});

describe('active queue', () => {
  const rows: QueueRow[] = [
    { key: 'a', address: 'A', status: 'pending', since: NOW },
    { key: 'b__round2', address: 'B', status: 'pending', since: NOW },
    { key: 'c', address: 'C', status: 'pending', since: NOW },
  ];

  it('moves rows through posting and posted, and cancels the rest', () => {
    let q = applyProgress(rows, { status: 'posting', listingId: 'a' }, NOW + 1);
    q = applyProgress(q, { status: 'posted', listingId: 'a', success: true }, NOW + 2);
    q = applyProgress(q, { status: 'posted', listingId: 'b', success: false }, NOW + 3);
    q = applyProgress(q, { status: 'cancelled' }, NOW + 4);
    expect(q.map((r) => r.status)).toEqual(['success', 'error', 'cancelled']);
  });

  it('calls a row stuck only after five minutes in pending or posting', () => {
    const posting: QueueRow = { key: 'a', address: 'A', status: 'posting', since: NOW };
    expect(isStuck(posting, NOW + 300_000)).toBe(false);
    expect(isStuck(posting, NOW + 301_000)).toBe(true);
    expect(isStuck({ ...posting, status: 'success' }, NOW + 999_999)).toBe(false);
  });
});
