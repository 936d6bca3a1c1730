import { act, fireEvent, render, screen } from '@testing-library/react';

import { resetLanesForTests } from '../../shared/ipc/lanes';
import { setShellForTests } from '../../shared/ipc/shell';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { FakeShell } from '../../test/fakeShell';
import { PostingBanner } from './PostingBanner';
import { installPostingHooks } from './postingHooks';

let shell: FakeShell;
let granted: boolean;
let cancelFlag: number;

function takeLock(fields: Record<string, unknown>) {
  localStorage.setItem('tq_posting_lock', JSON.stringify({ startedAt: new Date().toISOString(), ...fields }));
  window.dispatchEvent(new Event('posting-lock-changed'));
}

const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const fire = async (payload: Record<string, unknown>) => {
  act(() => shell.fire('post-progress', payload));
  await flush();
};
const history = () =>
  JSON.parse(localStorage.getItem('tq_posting_history') ?? '[]') as Record<string, unknown>[];
const liveRecords = () =>
  JSON.parse(localStorage.getItem('tq_live_listings') ?? '[]') as Record<string, unknown>[];
const postedToday = () =>
  (JSON.parse(localStorage.getItem('tq_posted_today') ?? '{"count":0}') as { count: number }).count;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  granted = true;
  cancelFlag = 0;
  installPostingHooks({ cancelPostingBatch: () => void cancelFlag++ });
  shell = new FakeShell()
    .on('plugin:notification|is_permission_granted', () => granted)
    .on('plugin:notification|request_permission', 'denied')
    .on('plugin:notification|notify', null)
    .on('cancel_posting_via_extension', () => new Promise(() => {}));
  setShellForTests(shell);
  resetLanesForTests();
  useListingsStore.setState({
    mlsListings: [{ id: 'a', address: '1 Elm', city: 'Mesa', list_price: 400000, photo_urls: ['p1'] }],
    liveListings: [],
  });
});
afterEach(() => {
  installPostingHooks(null);
  vi.useRealTimers();
});

describe('posting banner', () => {
  it('renders nothing without a lock and shows queued rows once a lock is taken', async () => {
    render(<PostingBanner />);
    expect(screen.queryByTestId('posting-banner')).toBeNull();
    act(() =>
      takeLock({ type: 'manual', totalPosts: 3, listingAddresses: { a: '1 Elm', b: '2 Oak', c: '3 Ash' } }),
    );
    expect(screen.getByTestId('posting-banner')).toHaveTextContent(
      'Posting in progress — 3 remaining (3 queued)',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Show listings' }));
    expect(screen.getAllByText('Queued')).toHaveLength(3);
  });

  it('a manual batch posting one listing twice records both rounds, counts them and notifies', async () => {
    act(() =>
      takeLock({
        type: 'manual',
        totalPosts: 2,
        listingAddresses: { a__round0: '1 Elm', a__round1: '1 Elm' },
      }),
    );
    render(<PostingBanner />);
    await fire({ status: 'posting', listingId: 'a', current: 0, total: 2 });
    await fire({
      status: 'posted',
      listingId: 'a',
      success: true,
      current: 1,
      total: 2,
      facebookPostId: 'fb1',
    });
    await fire({ status: 'posting', listingId: 'a', current: 1, total: 2 });
    await fire({
      status: 'posted',
      listingId: 'a',
      success: true,
      current: 2,
      total: 2,
      facebookPostId: 'fb2',
    });
    expect(liveRecords().map((r) => [r.mls_id, r.post_number, r.facebook_post_id])).toEqual([
      ['a', 2, 'fb2'],
      ['a', 1, 'fb1'],
    ]);
    // Each post is a row of its own, under the id of its stored record, as the next reload gives them.
    const ids = liveRecords().map((r) => r.id);
    expect(
      useListingsStore.getState().liveListings.map((l) => [l.id, l.status, l.mls_id, l.facebook_id]),
    ).toEqual([
      [ids[0], 'Posted', 'a', 'fb2'],
      [ids[1], 'Posted', 'a', 'fb1'],
    ]);

    await fire({ status: 'complete', current: 2, total: 2 });
    // A repeated end event must not count the batch again.
    await fire({ status: 'complete', current: 2, total: 2 });
    expect(history()).toHaveLength(1);
    expect(history()[0]).toMatchObject({ successCount: 2, failedCount: 0, cancelledCount: 0 });
    expect(postedToday()).toBe(2);
    expect(shell.callsOf('plugin:notification|notify').map((c) => c.args)).toEqual([
      { title: '✓ Posted 2 listings', body: 'All listings live on Facebook Marketplace.' },
    ]);
    expect(localStorage.getItem('tq_posting_lock')).not.toBeNull();
    await act(async () => void (await vi.advanceTimersByTimeAsync(1_000)));
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
    expect(screen.queryByTestId('posting-banner')).toBeNull();
  });

  it('a scheduled batch with a failed post: no daily count, failure in history, no notice without permission', async () => {
    granted = false;
    act(() => takeLock({ type: 'scheduled', totalPosts: 1, listingAddresses: { a: '1 Elm' } }));
    render(<PostingBanner />);
    fireEvent.click(screen.getByRole('button', { name: 'Show listings' }));
    await fire({ status: 'posting', listingId: 'a', current: 0, total: 1 });
    expect(screen.getByText('Posting...')).toBeInTheDocument();
    await fire({ status: 'posted', listingId: 'a', success: false, message: 'Composer closed', current: 1 });
    expect(screen.getByText("Didn't post")).toBeInTheDocument();
    await fire({ status: 'complete', current: 1, total: 1 });
    expect(history()[0]).toMatchObject({ successCount: 0, failedCount: 1, retryableIds: ['a'] });
    expect(postedToday()).toBe(0);
    expect(liveRecords()).toEqual([]);
    expect(shell.callsOf('plugin:notification|request_permission')).toHaveLength(1);
    expect(shell.callsOf('plugin:notification|notify')).toHaveLength(0);
  });

  it('Cancel stops the batch and releases the lock after 15 s although the extension never answers', async () => {
    act(() =>
      takeLock({ type: 'manual', totalPosts: 3, listingAddresses: { a: '1 Elm', b: '2 Oak', c: '3 Ash' } }),
    );
    render(<PostingBanner />);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(cancelFlag).toBe(1);
    expect(shell.callsOf('cancel_posting_via_extension')).toHaveLength(1);
    expect(screen.getByTestId('posting-banner')).toHaveTextContent('Cancelling...');
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    await fire({ status: 'cancelled' });
    expect(history()[0]).toMatchObject({ cancelledCount: 3, retryableIds: ['a', 'b', 'c'] });
    await act(async () => void (await vi.advanceTimersByTimeAsync(14_000)));
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
  });

  it.each([
    ['without a word', false],
    ['and says so before the last event', true],
  ])('writes history from the last lock seen when the engine released it first %s', async (_n, signal) => {
    act(() => takeLock({ type: 'manual', totalPosts: 1, listingAddresses: { a: '1 Elm' } }));
    render(<PostingBanner />);
    await fire({ status: 'posted', listingId: 'a', success: true, current: 1, total: 1 });
    localStorage.removeItem('tq_posting_lock');
    if (signal) act(() => void window.dispatchEvent(new Event('posting-lock-changed')));
    await fire({ status: 'complete', current: 1, total: 1 });
    expect(history()).toHaveLength(1);
    expect(history()[0]).toMatchObject({
      successCount: 1,
      listings: [{ id: 'a', address: '1 Elm', status: 'success' }],
    });
    expect(postedToday()).toBe(1);
  });

  it('leaves the history to the run that keeps its own record, also when its lock went before its end event', async () => {
    act(() =>
      takeLock({ type: 'manual', ownerId: 'run-1', totalPosts: 1, listingAddresses: { a: '1 Elm' } }),
    );
    render(<PostingBanner />);
    await fire({ status: 'posting', listingId: 'a', current: 1, total: 1 });
    await fire({ status: 'posted', listingId: 'a', success: true, current: 1, total: 1 });
    // What the engine's run left: its record, then the page lets go of the lock, before the end
    // event has come back through the program.
    const record = {
      id: 'r1',
      date: new Date().toISOString(),
      successCount: 1,
      failedCount: 0,
      cancelledCount: 0,
      successListings: ['1 Elm'],
      failedListings: [],
      listings: [{ id: 'a', address: '1 Elm', status: 'success' }],
      retryableIds: [],
      run: { state: 'finished', sessionId: 's_1', ownerId: 'run-1' },
    };
    localStorage.setItem('tq_posting_history', JSON.stringify([record]));
    act(() => {
      localStorage.removeItem('tq_posting_lock');
      window.dispatchEvent(new Event('posting-lock-changed'));
    });
    await fire({ status: 'complete', current: 1, total: 1 });
    expect(history()).toEqual([record]);
    expect(postedToday()).toBe(1);
    expect(shell.callsOf('plugin:notification|notify').map((c) => c.args)).toEqual([
      { title: '✓ Posted 1 listing', body: 'All listings live on Facebook Marketplace.' },
    ]);
  });

  it('shows minutes since the start once one has passed', () => {
    localStorage.setItem(
      'tq_posting_lock',
      JSON.stringify({
        type: 'manual',
        totalPosts: 2,
        startedAt: new Date(Date.now() - 125_000).toISOString(),
      }),
    );
    render(<PostingBanner />);
    expect(screen.getByTestId('posting-banner')).toHaveTextContent(
      'Posting in progress — 2 remaining · 2 min',
    );
    expect(screen.queryByRole('button', { name: 'Show listings' })).toBeNull();
  });
});
