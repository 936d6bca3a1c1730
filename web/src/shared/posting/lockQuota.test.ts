import {
  acquirePostingLock,
  heartbeatPostingLock,
  installPostingLockLifecycle,
  isPostingLocked,
  pageLoadId,
  readPostingLock,
  releasePostingLock,
} from './lock';
import { canPostMore, countPost, postsRemaining, postsToday } from './quota';

const stored = () =>
  JSON.parse(localStorage.getItem('tq_posting_lock') ?? 'null') as Record<string, unknown> | null;
const minutesAgo = (m: number) => new Date(Date.now() - m * 60_000).toISOString();

let changes: number;
const onChange = () => void changes++;

beforeEach(() => {
  localStorage.clear();
  changes = 0;
  window.addEventListener('posting-lock-changed', onChange);
});
afterEach(() => {
  window.removeEventListener('posting-lock-changed', onChange);
  vi.useRealTimers();
});

describe('posting lock', () => {
  it('is taken once per page load and released with a signal each time', () => {
    expect(pageLoadId).toMatch(/^s_\d+_[0-9a-z]{6}$/);
    expect(acquirePostingLock({ type: 'manual', startedAt: new Date().toISOString(), totalPosts: 2 })).toBe(
      true,
    );
    expect(stored()).toMatchObject({ type: 'manual', totalPosts: 2, sessionId: pageLoadId });
    expect(acquirePostingLock({ type: 'scheduled', startedAt: new Date().toISOString() })).toBe(false);
    expect(isPostingLocked()).toBe(true);
    releasePostingLock();
    expect(stored()).toBeNull();
    expect(changes).toBe(2);
  });

  it.each([
    ['a heartbeat 4 minutes ago', { startedAt: minutesAgo(5), lastHeartbeat: minutesAgo(4) }, null],
    ['a heartbeat 2 minutes ago', { startedAt: minutesAgo(30), lastHeartbeat: minutesAgo(2) }, 'live'],
    ['no heartbeat, started 11 minutes ago', { startedAt: minutesAgo(11) }, null],
    ['no heartbeat, started 9 minutes ago', { startedAt: minutesAgo(9) }, 'live'],
    ['another page load', { startedAt: minutesAgo(0), sessionId: 's_1_abcdef' }, null],
    ['an unreadable start', { startedAt: 'soon' }, null],
  ])('with %s reads as %s', (_name, fields, expected) => {
    localStorage.setItem(
      'tq_posting_lock',
      JSON.stringify({ type: 'manual', sessionId: pageLoadId, ...fields }),
    );
    const lock = readPostingLock();
    if (expected === null) {
      expect(lock).toBeNull();
      expect(stored()).toBeNull();
      expect(changes).toBe(1);
    } else {
      expect(lock).not.toBeNull();
      expect(changes).toBe(0);
    }
  });

  it('reads unreadable storage as no lock', () => {
    localStorage.setItem('tq_posting_lock', '{not json');
    expect(readPostingLock()).toBeNull();
    expect(acquirePostingLock({ type: 'manual', startedAt: new Date().toISOString() })).toBe(true);
  });

  it("heartbeats only this page load's lock", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-12-14T10:00:00Z'));
    acquirePostingLock({ type: 'manual', startedAt: new Date().toISOString() });
    vi.setSystemTime(new Date('2026-12-14T10:08:00Z'));
    heartbeatPostingLock();
    expect(stored()?.lastHeartbeat).toBe('2026-12-14T10:08:00.000Z');
    vi.setSystemTime(new Date('2026-12-14T10:10:30Z'));
    expect(readPostingLock()).not.toBeNull();

    const foreign = { type: 'campaign', startedAt: new Date().toISOString(), sessionId: 's_1_zzzzzz' };
    localStorage.setItem('tq_posting_lock', JSON.stringify(foreign));
    heartbeatPostingLock();
    expect(stored()).toEqual(foreign);
  });

  it('drops a lock of an earlier page load at start and its own before unload', () => {
    localStorage.setItem(
      'tq_posting_lock',
      JSON.stringify({ type: 'manual', sessionId: 's_1_old000', startedAt: minutesAgo(0) }),
    );
    installPostingLockLifecycle();
    expect(stored()).toBeNull();
    acquirePostingLock({ type: 'manual', startedAt: new Date().toISOString() });
    window.dispatchEvent(new Event('beforeunload'));
    expect(stored()).toBeNull();
  });
});

describe('daily post count', () => {
  it('counts posts of the day and starts again on a new day', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 11, 14, 22, 0));
    expect(postsToday()).toBe(0);
    countPost();
    expect(countPost()).toBe(2);
    expect(JSON.parse(localStorage.getItem('tq_posted_today')!)).toEqual({
      date: 'Mon Dec 14 2026',
      count: 2,
    });
    expect(postsRemaining()).toBe(8);
    vi.setSystemTime(new Date(2026, 11, 15, 0, 5));
    expect(postsToday()).toBe(0);
    expect(countPost()).toBe(1);
  });

  it.each([
    [9, 10, true, 1],
    [10, 10, false, 0],
    [29, 50, true, 1],
    [30, 50, false, 0],
    [0, -3, false, 0],
  ])('with %i posted and a cap of %i can post more: %s (%i left)', (count, cap, more, left) => {
    localStorage.setItem('tq_posted_today', JSON.stringify({ date: new Date().toDateString(), count }));
    expect(canPostMore(cap)).toBe(more);
    expect(postsRemaining(cap)).toBe(left);
  });

  it('reads an unreadable record as 0 and reports a refused write', () => {
    localStorage.setItem('tq_posted_today', 'garbage');
    expect(postsToday()).toBe(0);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(countPost()).toBe(1);
    expect(warn).toHaveBeenCalledWith("[post-quota] failed to persist today's post count");
    setItem.mockRestore();
    warn.mockRestore();
  });
});
