// The posting banner beside the runs that take the lock, through the real engine and lock; only the
// shell is fake and it answers posts as the program does.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { retryAll } from '../features/activity/activityRules';
import { PostingBanner } from '../features/banners/PostingBanner';
import { installPostingHooks } from '../features/banners/postingHooks';
import { resetLanesForTests } from '../shared/ipc/lanes';
import { setShellForTests } from '../shared/ipc/shell';
import { runPostingBatch } from '../shared/posting/engine';
import { acquirePostingLock, newLockOwnerId, releasePostingLock } from '../shared/posting/lock';
import { postsToday } from '../shared/posting/quota';
import { useListingsStore } from '../shared/stores/listingsStore';
import { startedBackgroundTasks } from '../test/backgroundTasks';
import { FakeShell, PENDING, type RecordedCall } from '../test/fakeShell';
import { installPostingEngine } from './postingWiring';

type Json = Record<string, unknown>;

const UNVERIFIED = 'composer_post_unverified: The composer closed before Facebook confirmed the post';
const INCOMPLETE = 'composer_post_incomplete: stage=photos Photo upload stalled';

let shell: FakeShell;
let held: RecordedCall[];
// Per listing id: the program's error text, "hold" to leave the call open, or nothing to post it.
let answers: Record<string, string>;
let n: number;

const postedRecord = () => ({ listing_id: `9100${++n}`, photo_ids: [], posted_at_ms: Date.now() });
const storedLock = () => JSON.parse(localStorage.getItem('tq_posting_lock') ?? 'null') as Json | null;
const history = () => JSON.parse(localStorage.getItem('tq_posting_history') ?? '[]') as Json[];
const listing = (id: string) => ({ id, address: `${id} Elm`, city: 'Mesa', photo_urls: ['p1'] });
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  answers = {};
  held = [];
  n = 0;
  shell = new FakeShell()
    .on('plugin:log|log', null)
    .on('plugin:notification|is_permission_granted', false)
    .on('plugin:notification|request_permission', 'denied')
    .on('cancel_posting_via_extension', () => new Promise(() => {}))
    .on('post_one_listing_via_extension', (args: Json | undefined, call: RecordedCall) => {
      const id = String(((args?.params as Json).listing as Json).id);
      const answer = answers[id];
      if (answer === 'hold') {
        held.push(call);
        return PENDING;
      }
      if (answer) throw answer;
      return postedRecord();
    });
  setShellForTests(shell);
  resetLanesForTests();
  installPostingEngine();
  useListingsStore.setState({ mlsListings: ['a', 'b', 'c'].map(listing), liveListings: [] });
  for (const level of ['info', 'warn', 'error'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  releasePostingLock();
  installPostingHooks(null);
  setShellForTests(null);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('a lock is released only by the run that took it', () => {
  it('the scheduler keeps its one lock while it posts its second due post', async () => {
    answers = { b: 'hold' };
    const due = (id: string, listingId: string) => ({
      id,
      status: 'pending',
      scheduledFor: new Date(Date.now() - 60_000).toISOString(),
      listings: [listing(listingId)],
      postSettings: { descriptionSource: 'manual', customDescription: 'Hi' },
    });
    localStorage.setItem('tq_scheduled_posts', JSON.stringify([due('p1', 'a'), due('p2', 'b')]));
    render(<PostingBanner />);
    const tasks = startedBackgroundTasks((_kind, _payload, run) => run('row'));
    const running = tasks.runDueScheduledPosts();
    await settle();
    expect(held).toHaveLength(1);
    // The first post's batch has ended; the banner's clean-up comes and goes.
    await wait(5_000);
    expect(storedLock()).toMatchObject({ type: 'scheduled' });
    expect(screen.getByTestId('posting-banner')).toBeInTheDocument();
    held[0]!.resolve(postedRecord());
    await act(async () => void (await running));
    tasks.stop();
    expect(storedLock()).toBeNull();
  });

  it.each<[string, boolean, boolean]>([
    ['a new run takes the lock right after a batch ended', true, true],
    ['an older lock without an owner is cleared after the batch, as it was', false, false],
  ])('%s', async (_name, owned, kept) => {
    const first = newLockOwnerId();
    acquirePostingLock({
      type: 'campaign',
      startedAt: new Date().toISOString(),
      ...(owned ? { ownerId: first } : {}),
    });
    render(<PostingBanner />);
    await act(
      async () =>
        void (await runPostingBatch({ access_token: 't', user_id: 'u1', listings: [listing('a')] })),
    );
    releasePostingLock(first);
    const second = newLockOwnerId();
    acquirePostingLock({
      type: 'campaign',
      startedAt: new Date().toISOString(),
      ...(owned ? { ownerId: second } : {}),
    });
    await wait(2_000);
    if (kept) expect(storedLock()).toMatchObject({ ownerId: second });
    else expect(storedLock()).toBeNull();
  });

  it("another run's owner id does not release the lock", () => {
    const owner = newLockOwnerId();
    acquirePostingLock({ type: 'manual', startedAt: new Date().toISOString(), ownerId: owner });
    releasePostingLock(newLockOwnerId());
    expect(storedLock()).toMatchObject({ ownerId: owner, sessionId: expect.stringMatching(/^s_/) });
    expect(owner.startsWith(String(storedLock()!.sessionId))).toBe(true);
    releasePostingLock(owner);
    expect(storedLock()).toBeNull();
  });
});

describe('a post that may be live is to check, not to retry', () => {
  it('shows it as to check and keeps it out of every retry', async () => {
    answers = { b: UNVERIFIED, c: INCOMPLETE };
    const owner = newLockOwnerId();
    acquirePostingLock({
      type: 'manual',
      startedAt: new Date().toISOString(),
      ownerId: owner,
      totalPosts: 3,
      listingAddresses: { a: 'a Elm', b: 'b Elm', c: 'c Elm' },
    });
    render(<PostingBanner />);
    fireEvent.click(screen.getByRole('button', { name: 'Show listings' }));
    await act(
      async () =>
        void (await runPostingBatch({
          access_token: 't',
          user_id: 'u1',
          listings: ['a', 'b', 'c'].map(listing),
        })),
    );
    const rows = [...document.querySelectorAll('.posting-rows li')].map((li) => li.textContent);
    expect(rows).toEqual(['✓a ElmPosted', '?b ElmTo check', "✗c ElmDidn't post"]);
    const [entry] = history();
    expect(entry).toMatchObject({
      successCount: 1,
      failedCount: 1,
      cancelledCount: 0,
      reviewCount: 1,
      reviewListings: ['b Elm'],
      retryableIds: ['c'],
      listings: [
        { id: 'a', status: 'success' },
        { id: 'b', status: 'needs_review' },
        { id: 'c', status: 'failed' },
      ],
    });
    expect(retryAll(history()).ids).toEqual(['c']);
    // It may be out there, so it counts against the day's cap.
    expect(postsToday()).toBe(2);
    releasePostingLock(owner);
  });
});
