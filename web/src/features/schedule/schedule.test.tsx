import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { setShellForTests } from '../../shared/ipc/shell';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { FakeShell } from '../../test/fakeShell';
import { ScheduledPostsDialog } from './ScheduledPostsDialog';
import SchedulePage from './SchedulePage';
import {
  buildScheduledPost,
  estimateText,
  fewerPhotos,
  storeScheduledPost,
  validate,
  type ScheduleForm,
} from './scheduleEntry';

const auth = vi.hoisted(() => ({ user: { id: 'u1' } as { id: string } | null, accessToken: 'at' }));
vi.mock('../../shared/auth/AuthProvider', () => ({ useAuth: () => auth }));

const listing = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `L${n}`,
  address: `${n} Main St`,
  photo_urls: Array.from({ length: 10 }, (_, i) => `p${i}`),
  ...extra,
});

const FORM: ScheduleForm = {
  date: '2026-12-20',
  start: '09:00',
  end: '21:00',
  cadence: 'once',
  photosPerPost: 10,
  delayMinutes: 7,
  timesPerListing: 1,
  includeAddress: false,
};

function renderPage(state: Record<string, unknown>) {
  return render(
    <MemoryRouter initialEntries={[{ pathname: '/schedule', state }]}>
      <Routes>
        <Route path="/schedule" element={<SchedulePage />} />
        <Route path="/posting" element={<div>posting page</div>} />
        <Route path="/" element={<div>home page</div>} />
      </Routes>
    </MemoryRouter>,
  );
}

const stored = () =>
  JSON.parse(localStorage.getItem('tq_scheduled_posts') ?? '[]') as Record<string, unknown>[];

beforeEach(() => {
  localStorage.clear();
  auth.user = { id: 'u1' };
  useListingsStore.setState({ mlsListings: [], liveListings: [] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('schedule rules', () => {
  it('refuses a start in the past and equal start and end times', () => {
    const now = new Date(2026, 11, 20, 10, 0);
    const cases: [
      Partial<ScheduleForm>,
      number,
      { past: boolean; sameTime: boolean; canSchedule: boolean },
    ][] = [
      [{}, 1, { past: true, sameTime: false, canSchedule: false }],
      [{ start: '10:30' }, 1, { past: false, sameTime: false, canSchedule: true }],
      [{ start: '10:30', end: '10:30' }, 1, { past: false, sameTime: true, canSchedule: false }],
      [{ start: '10:00' }, 1, { past: true, sameTime: false, canSchedule: false }],
      [{ start: '10:30' }, 0, { past: false, sameTime: false, canSchedule: false }],
    ];
    for (const [patch, count, expected] of cases) {
      expect(validate({ ...FORM, ...patch }, count, now), JSON.stringify(patch)).toEqual(expected);
    }
  });

  it('estimates the run and explains the photo plan', () => {
    expect(estimateText(1, 7)).toBeNull();
    expect(estimateText(5, 7)).toBe('~36 min for ~5 post(s)');
    expect(estimateText(30, 10)).toBe('~6.3 hrs for ~30 post(s)');
    const listings = [
      listing(1, { photo_urls: ['a', 'b', 'c', 'd', 'e', 'f', 'g'] }),
      listing(2),
      listing(3, { photo_urls: [] }),
    ];
    expect(fewerPhotos(listings, 10, 1)).toBeNull();
    // 7 and 10 photos are both short of 10 × 2; the listing without photos does not count.
    expect(fewerPhotos(listings, 10, 2)).toEqual({ count: 2, average: 9, perPost: 4 });
  });

  it('maps the stored posting defaults into the entry', () => {
    localStorage.setItem(
      'tq_settings_posting',
      JSON.stringify({
        descriptionSource: 'template',
        customDescription: 'T',
        customCta: 'Call me',
        callToAction: '',
        propertyDetails: { yearBuilt: true },
        additionalInfo: { agentName: false, mlsNumber: true },
      }),
    );
    localStorage.setItem('tq_ai_style', '{"tone":"warm"}');
    const entry = buildScheduledPost({ ...FORM, delayMinutes: 8, cadence: 'weekly', includeAddress: true }, [
      listing(1),
      listing(2, { facebook_id: '991', address: '' }),
    ]);
    expect(entry).toMatchObject({
      scheduledFor: '2026-12-20T09:00:00',
      scheduledEndTime: '2026-12-20T21:00:00',
      repeat: 'weekly',
      status: 'pending',
      isRepost: true,
      retryCount: 0,
      listingCount: 2,
      listingAddresses: ['1 Main St'],
      postSettings: {
        photoCount: 10,
        delayBetweenPosts: 480,
        descriptionSource: 'template',
        customDescription: 'T',
        customFooter: 'Call me',
        callToAction: 'contact',
        retryCount: 2,
        fieldVisibility: { yearBuilt: true, bedsBaths: true, lotSize: false },
        includeAgent: false,
        includeBrokerage: true,
        includeMls: true,
        includeAddress: true,
        aiSettings: { tone: 'warm' },
      },
    });
  });

  it('keeps the newest hundred entries and overwrites an unreadable array', () => {
    localStorage.setItem('tq_scheduled_posts', '{broken');
    storeScheduledPost({ id: 'first' });
    expect(stored()).toEqual([{ id: 'first' }]);
    localStorage.setItem(
      'tq_scheduled_posts',
      JSON.stringify(Array.from({ length: 100 }, (_, i) => ({ id: `old${i}` }))),
    );
    storeScheduledPost({ id: 'new' });
    const list = stored();
    expect(list).toHaveLength(100);
    expect(list[0]).toEqual({ id: 'new' });
    expect(list[99]).toEqual({ id: 'old98' });
  });
});

describe('Schedule page', () => {
  it('without selected listings offers only the way back', () => {
    renderPage({ selectedIds: ['missing'], source: '/posting' });
    expect(screen.getByText('No listings selected.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Go Back' }));
    expect(screen.getByText('posting page')).toBeInTheDocument();
  });

  it('caps the selection at ten and writes one entry with those ten', () => {
    useListingsStore.setState({ mlsListings: Array.from({ length: 12 }, (_, i) => listing(i)) });
    renderPage({ selectedIds: Array.from({ length: 12 }, (_, i) => `L${i}`), source: '/posting' });
    expect(screen.getByText('~10 listing(s) selected')).toBeInTheDocument();
    expect(screen.getByText('Capped at 10 per batch')).toBeInTheDocument();
    expect(screen.getByText('You selected 12 — scheduling your first 10.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Daily' }));
    expect(screen.getByTestId('smart-strategy')).toHaveTextContent('Each day, the system automatically:');
    expect(screen.getByTestId('schedule-mix')).toHaveTextContent(
      '~10 post(s) · ~10 photos each · ~7 min spacing · smart rotation active',
    );
    expect(screen.getByTestId('schedule-window').textContent).toMatch(
      /^Starting \w+day, \w+ \d+, \d{4}(,| at) 9:00\sAM – 9:00\sPM$/,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Schedule' }));
    expect(screen.getByText('posting page')).toBeInTheDocument();
    const list = stored();
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({ repeat: 'daily', listingCount: 10, status: 'pending' });
    expect((list[0]!.listings as unknown[]).length).toBe(10);
  });

  it.each<[string, boolean]>([
    ['storage takes the entry', true],
    ['storage refuses the entry', false],
  ])('says what became of the schedule when %s', (_name, accepted) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    useListingsStore.setState({ mlsListings: [listing(1)] });
    renderPage({ selectedIds: ['L1'], source: '/posting' });
    const setItem = Storage.prototype.setItem;
    const refuse = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (
      this: Storage,
      key: string,
      value: string,
    ) {
      if (!accepted && key === 'tq_scheduled_posts') throw new DOMException('full', 'QuotaExceededError');
      setItem.call(this, key, value);
    });
    fireEvent.click(screen.getByRole('button', { name: 'Schedule' }));
    refuse.mockRestore();
    if (accepted) {
      expect(screen.getByText('posting page')).toBeInTheDocument();
      expect(stored()).toHaveLength(1);
    } else {
      expect(screen.getByRole('alert')).toHaveTextContent(
        "Couldn't save this schedule: the app's storage refused it (it may be full). Nothing was scheduled.",
      );
      expect(screen.getByRole('button', { name: 'Schedule' })).toBeEnabled();
      expect(stored()).toHaveLength(0);
    }
  });

  it('keeps Schedule disabled for a start already passed today and for equal times', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 20, 15, 10));
    useListingsStore.setState({ liveListings: [listing(1)] });
    renderPage({ selectedIds: ['L1'], photosPerPost: 4, delayBetweenPosts: 45, timesPerListing: 3 });
    const scheduleButton = screen.getByRole('button', { name: 'Schedule' });
    expect(scheduleButton).toBeEnabled();
    expect(screen.getByText('Photos per post: 4')).toBeInTheDocument();
    expect(screen.getByText('Delay between posts ~45 min')).toBeInTheDocument();
    expect(screen.getByText('Post each listing 3×')).toBeInTheDocument();

    fireEvent.change(screen.getByLabelText('Date'), { target: { value: '2026-12-20' } });
    expect(screen.getByRole('alert')).toHaveTextContent('Scheduled time must be in the future.');
    expect(scheduleButton).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Start Time'), { target: { value: '21:00' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('Start and end time cannot be the same.')).toBeInTheDocument();
    expect(scheduleButton).toBeDisabled();
    fireEvent.change(screen.getByLabelText('End Time'), { target: { value: '22:30' } });
    expect(scheduleButton).toBeEnabled();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByText('home page')).toBeInTheDocument();
    expect(stored()).toEqual([]);
  });

  it('turns the address on only after the confirm dialog says yes', async () => {
    const shell = new FakeShell();
    let answer = false;
    shell.on('plugin:dialog|confirm', () => answer);
    setShellForTests(shell);
    useListingsStore.setState({ mlsListings: [listing(1)] });
    renderPage({ selectedIds: ['L1'] });
    const toggle = screen.getByRole('switch', { name: 'Address' });
    await act(async () => fireEvent.click(toggle));
    expect(toggle).toHaveAttribute('aria-checked', 'false');
    answer = true;
    await act(async () => fireEvent.click(toggle));
    expect(toggle).toHaveAttribute('aria-checked', 'true');
    expect(shell.callsOf('plugin:dialog|confirm')[0]!.args).toMatchObject({
      message: 'Are you sure you want to turn this on and expose the address on your postings?',
      kind: 'warning',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Schedule' }));
    expect(stored()[0]).toMatchObject({ postSettings: { includeAddress: true } });
  });
});

describe('Scheduled Posts dialog', () => {
  it('lists entries latest first and cancels a pending one at once', () => {
    localStorage.setItem(
      'tq_scheduled_posts',
      JSON.stringify([
        {
          id: 'a',
          scheduledFor: '2026-12-18T09:00:00',
          status: 'completed',
          listingCount: 2,
          repeat: 'once',
        },
        {
          id: 'b',
          scheduledFor: '2026-12-21T14:30:00',
          status: 'pending',
          listingCount: 3,
          repeat: 'weekly',
        },
        { id: 'c', scheduledFor: '2026-12-19T08:05:00', status: 'failed', listingCount: 1 },
      ]),
    );
    render(<ScheduledPostsDialog isOpen onClose={() => {}} />);
    const dialog = screen.getByRole('dialog');
    const rows = within(dialog).getAllByRole('listitem');
    expect(rows.map((r) => r.querySelector('.scheduled-time')?.textContent)).toEqual([
      '12/21/2026, 2:30 PM',
      '12/19/2026, 8:05 AM',
      '12/18/2026, 9:00 AM',
    ]);
    expect(rows[0]).toHaveTextContent('Pending');
    expect(rows[0]).toHaveTextContent('3 listing(s)');
    expect(rows[0]).toHaveTextContent('Repeats weekly');
    expect(rows[1]).toHaveTextContent("Didn't post");
    expect(within(rows[1]!).queryByRole('button', { name: 'Cancel' })).toBeNull();
    fireEvent.click(within(rows[0]!).getByRole('button', { name: 'Cancel' }));
    expect(stored().map((e) => e.id)).toEqual(['a', 'c']);
    expect(within(dialog).getAllByRole('listitem')).toHaveLength(2);
  });

  it('shows the empty text for a missing or unreadable array', () => {
    localStorage.setItem('tq_scheduled_posts', 'nope');
    render(<ScheduledPostsDialog isOpen onClose={() => {}} />);
    expect(screen.getByText('No scheduled posts yet')).toBeInTheDocument();
    expect(
      screen.getByText('Select listings and click “Schedule” to schedule posts for later.'),
    ).toBeInTheDocument();
  });
});
