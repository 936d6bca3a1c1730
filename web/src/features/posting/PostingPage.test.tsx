import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { installSelfTest, type SelfTestResult } from '../../shared/health/selfTest';
import { acquirePostingLock, releasePostingLock } from '../../shared/posting/lock';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { listingRow, recordedAnswer } from '../../test/contract';
import { PENDING, type FakeShell } from '../../test/fakeShell';
import { baseShell, renderApp } from '../../test/renderApp';

const row = (id: string, extra: Record<string, unknown> = {}) =>
  listingRow({
    id,
    mls_number: `M-${id}`,
    address: `${id} Desert Rd`,
    city: 'Mesa',
    state: 'AZ',
    zip_code: '85201',
    list_price: 450000,
    bedrooms: 3,
    bathrooms: 2,
    sqft: 1800,
    photo_urls: ['https://photos.backend.test/1.jpg', 'https://photos.backend.test/2.jpg'],
    ...extra,
  });

let selfTest: SelfTestResult;
let postAnswers: Record<string, unknown>;

function postingShell(rows: Record<string, unknown>[], live: Record<string, unknown>[] = []): FakeShell {
  return baseShell()
    .on('fetch_listings', rows)
    .on('fetch_facebook_listings', live)
    .on('fetch_listing_detail', { ...recordedAnswer('fetch_listing_detail'), description: 'From the detail' })
    .on('generate_description_v2', { text: 'A sunny home.', model_family: 'x', raw: '' })
    .on('cancel_posting_via_extension', { success: true, cancelled: true, reason: '' })
    .on('plugin:notification|is_permission_granted', false)
    .on('plugin:notification|request_permission', 'denied')
    .on('post_one_listing_via_extension', (args: Record<string, unknown> | undefined) => {
      const id = (args?.params as { listing: { id: string } }).listing.id;
      const answer = postAnswers[id] ?? {
        ...recordedAnswer<Record<string, unknown>>('post_one_listing_via_extension'),
        listing_id: `7000${id.length}`,
      };
      if (typeof answer === 'string' || answer === PENDING) {
        if (answer === PENDING) return PENDING;
        throw answer;
      }
      return answer;
    });
}

async function openPosting(shell: FakeShell, state: Record<string, unknown>) {
  await renderApp('/listings', { signedIn: true, shell });
  await waitFor(() => expect(useListingsStore.getState().mlsListings.length).toBeGreaterThan(0));
  act(() => {
    window.history.pushState({ usr: state, key: 'posting-visit', idx: 1 }, '', '/posting');
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  });
  return screen.findByRole('heading', { name: 'Post to Facebook' });
}

const posts = (shell: FakeShell) =>
  shell.callsOf('post_one_listing_via_extension').map((c) => c.args?.params as Record<string, unknown>);

beforeEach(() => {
  localStorage.clear();
  useListingsStore.setState({ mlsListings: [], liveListings: [], lastMlsFetch: null, lastLiveFetch: null });
  selfTest = { ok: true, totalMs: 3 };
  postAnswers = {};
  installSelfTest(async () => selfTest);
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  installSelfTest(null);
  releasePostingLock();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('posting screen', () => {
  it('uses the first 10 of 12 selected listings and says so', async () => {
    const rows = Array.from({ length: 12 }, (_, i) => row(`l${i}`));
    await openPosting(postingShell(rows), { selectedIds: rows.map((r) => r.id), source: '/listings' });
    expect(await screen.findByText('Posting is capped at 10 at a time')).toBeInTheDocument();
    expect(
      screen.getByText('You selected 12 — using your first 10. Post these, then come back for the rest.'),
    ).toBeInTheDocument();
    expect(await screen.findByRole('button', { name: 'Post Now (~10 post(s))' })).toBeEnabled();
  });

  it('refuses a run above the daily ceiling', async () => {
    localStorage.setItem('tq_posted_today', JSON.stringify({ date: new Date().toDateString(), count: 8 }));
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const rows = [row('a'), row('b'), row('c')];
    const shell = postingShell(rows);
    await openPosting(shell, { selectedIds: ['a', 'b', 'c'] });
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~3 post(s))' }));
    await waitFor(() => expect(alert).toHaveBeenCalled());
    expect(alert.mock.calls[0]![0]).toContain('You can post 2 more today; this attempt wants 3.');
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
    expect(posts(shell)).toHaveLength(0);
  });

  it('posts, shows the progress and the outcome, and retries the failure', async () => {
    // A style the Style Lab keeps as it stands when it rewrites it at mount.
    localStorage.setItem(
      'tq_ai_style',
      JSON.stringify({ tone: 'Warm', includeEmojis: true, includeBulletPoints: true }),
    );
    postAnswers = { a: 'composer post failed: Extension connection closed before response' };
    const shell = postingShell([row('a')]);
    await openPosting(shell, { selectedIds: ['a'], source: '/map' });
    expect(await screen.findByText('Photo Preview (a Desert Rd)')).toBeInTheDocument();
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' }));

    expect(await screen.findByRole('heading', { name: 'Posting Failed' })).toBeInTheDocument();
    expect(
      screen.getByText('composer post failed: Extension connection closed before response'),
    ).toBeInTheDocument();
    await waitFor(() => expect(localStorage.getItem('tq_posting_lock')).toBeNull());
    const sent = posts(shell)[0]!;
    expect(sent).toMatchObject({ access_token: expect.any(String), max_photos: 10, include_address: false });
    expect(sent).not.toHaveProperty('delay_between_posts');
    expect(String((sent.listing as Record<string, unknown>).description)).toMatch(/^A sunny home\./);
    const gen = shell.callsOf('generate_description_v2')[0]!.args?.req as Record<string, unknown>;
    expect(gen.voice).toMatchObject({ tone: 'Warm', include_emojis: true, languages: ['English'] });
    expect((gen.listing as Record<string, unknown>).description).toBe('From the detail');

    postAnswers = {};
    fireEvent.click(screen.getByRole('button', { name: 'Retry Failed (1)' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' }));
    expect(await screen.findByRole('heading', { name: 'Posting Complete' })).toBeInTheDocument();
    expect(posts(shell)).toHaveLength(2);
    expect(
      within(screen.getByLabelText('Posting result')).getByText('Succeeded').nextSibling,
    ).toHaveTextContent('1');
  });

  it('keeps one history entry for the run and counts its post against the day', async () => {
    await openPosting(postingShell([row('a')]), { selectedIds: ['a'] });
    fireEvent.click(await screen.findByRole('radio', { name: 'Manual' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' }));
    expect(await screen.findByRole('heading', { name: 'Posting Complete' })).toBeInTheDocument();
    await waitFor(() => expect(localStorage.getItem('tq_posting_lock')).toBeNull());
    const history = JSON.parse(localStorage.getItem('tq_posting_history') ?? '[]') as Record<
      string,
      unknown
    >[];
    expect(history).toHaveLength(1);
    expect(history[0]).toMatchObject({ successCount: 1, listings: [{ id: 'a', status: 'success' }] });
    expect(JSON.parse(localStorage.getItem('tq_posted_today') ?? '{}')).toMatchObject({ count: 1 });
  });

  it('marks a post whose confirmation was lost for a check', async () => {
    postAnswers = { a: 'composer_post_unverified: publish button vanished' };
    await openPosting(postingShell([row('a')]), { selectedIds: ['a'] });
    fireEvent.click(await screen.findByRole('radio', { name: 'Manual' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' }));
    expect(await screen.findByRole('heading', { name: 'Almost done — one quick check' })).toBeInTheDocument();
    expect(screen.getByText('publish button vanished')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: "It didn't post — post again (1)" })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Check Marketplace' })).toBeInTheDocument();
  });

  it('sends the QR card and its short codes when the card is on', async () => {
    localStorage.setItem('tq_settings_compliance', JSON.stringify({ qrCardEnabled: true }));
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(null, { status: 201 }));
    const shell = postingShell([row('a')]);
    await openPosting(shell, { selectedIds: ['a'] });
    fireEvent.click(await screen.findByRole('radio', { name: 'Manual' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' }));
    expect(await screen.findByRole('heading', { name: 'Posting Complete' })).toBeInTheDocument();
    const sent = posts(shell)[0]!;
    expect(sent).toMatchObject({
      qr_card_enabled: true,
      agent_card_profile: { fullName: 'Jane', brokerage: 'B' },
    });
    expect(Object.keys(sent.short_code_map as object)).toEqual(['a__round0']);
  });

  it('stops with the pre-flight failure and releases the lock', async () => {
    selfTest = {
      ok: false,
      firstFailure: { id: 'backend', fixCode: 'BACKEND_UNREACHABLE', message: 'Backend returned 502.' },
    };
    const shell = postingShell([row('a'), row('b')]);
    await openPosting(shell, { selectedIds: ['a', 'b'] });
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~2 post(s))' }));
    expect(await screen.findByText('BACKEND_UNREACHABLE: Backend returned 502.')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Posting Failed' })).toBeInTheDocument();
    await waitFor(() => expect(localStorage.getItem('tq_posting_lock')).toBeNull());
    expect(posts(shell)).toHaveLength(0);
  });

  it('shows the running job instead of starting beside it, and clears it on request', async () => {
    const shell = postingShell([row('a')]);
    await openPosting(shell, { selectedIds: ['a'] });
    acquirePostingLock({ type: 'campaign', sourceName: 'Spring Push', startedAt: new Date().toISOString() });
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' }));
    expect(
      await screen.findByText('A campaign "Spring Push" is currently running. Manual posting may conflict.'),
    ).toBeInTheDocument();
    expect(posts(shell)).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss & Clear' }));
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
  });

  it('cancels a stuck post and resets after 15 seconds', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    postAnswers = { a: PENDING };
    const shell = postingShell([row('a')]);
    await openPosting(shell, { selectedIds: ['a'] });
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' }));
    expect(await screen.findByRole('heading', { name: 'Posting Progress' })).toBeInTheDocument();
    await waitFor(() => expect(posts(shell)).toHaveLength(1));
    fireEvent.click(
      within(screen.getByLabelText('Posting Progress')).getByRole('button', { name: 'Cancel' }),
    );
    expect(shell.callsOf('cancel_posting_via_extension')).toHaveLength(1);
    await act(async () => void (await vi.advanceTimersByTimeAsync(15_000)));
    expect(await screen.findByRole('heading', { name: 'Posting Failed' })).toBeInTheDocument();
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
  });

  it('resets a run whose engine goes quiet for longer than 1.5 delays plus 2 minutes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    installSelfTest(() => new Promise<SelfTestResult>(() => {}));
    await openPosting(postingShell([row('a')]), { selectedIds: ['a'] });
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' }));
    expect(await screen.findByRole('heading', { name: 'Posting Progress' })).toBeInTheDocument();
    // Delay 7 min: the quiet limit is 12.5 min, checked every 10 s.
    await act(async () => void (await vi.advanceTimersByTimeAsync(12 * 60_000)));
    expect(screen.getByRole('heading', { name: 'Posting Progress' })).toBeInTheDocument();
    await act(async () => void (await vi.advanceTimersByTimeAsync(50_000)));
    expect(await screen.findByRole('heading', { name: 'Posting Failed' })).toBeInTheDocument();
    expect(localStorage.getItem('tq_posting_lock')).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('[PostingPage] No events for 13 min — forcing UI reset');
  });

  it.each<[string, { aiMs: number; hangConfig: boolean; at: number; reset: boolean }]>([
    // Ten listings at 80 s of on-device copy each outlast the 12.5-minute quiet limit.
    ['a long on-device AI step is progress', { aiMs: 80_000, hangConfig: false, at: 14, reset: false }],
    ['a run given up while starting posts nothing', { aiMs: 0, hangConfig: true, at: 13, reset: true }],
  ])('watchdog: %s', async (_name, { aiMs, hangConfig, at, reset }) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    localStorage.setItem('tq_settings_compliance', JSON.stringify({ qrCardEnabled: true }));
    const rows = Array.from({ length: 10 }, (_, i) => row(`l${i}`));
    const shell = postingShell(rows);
    let hang = false;
    const config = {
      supabaseAnonKey: 'anon',
      supabaseUrl: 'https://project.example',
      backendUrl: 'https://app.example',
      r2PublicUrl: 'https://photos.example',
    };
    let releaseConfig: (() => void) | undefined;
    shell
      .on('get_config', (_a: unknown, call: { resolve: (v: unknown) => void }) => {
        if (!hang) return config;
        releaseConfig = () => call.resolve(config);
        return PENDING;
      })
      .on(
        'generate_description_v2',
        () =>
          new Promise((resolve) =>
            setTimeout(() => resolve({ text: 'A sunny home.', model_family: 'x', raw: '' }), aiMs),
          ),
      );
    await openPosting(shell, { selectedIds: rows.map((r) => r.id) });
    hang = hangConfig;
    fireEvent.click(await screen.findByRole('button', { name: 'Post Now (~10 post(s))' }));
    expect(await screen.findByRole('heading', { name: 'Posting Progress' })).toBeInTheDocument();
    await act(async () => void (await vi.advanceTimersByTimeAsync(at * 60_000)));
    if (reset) {
      expect(await screen.findByRole('heading', { name: 'Posting Failed' })).toBeInTheDocument();
      releaseConfig?.();
      await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
      expect(posts(shell)).toHaveLength(0);
      expect(localStorage.getItem('tq_posting_lock')).toBeNull();
    } else {
      expect(screen.getByRole('heading', { name: 'Posting Progress' })).toBeInTheDocument();
      expect(screen.queryByRole('heading', { name: 'Posting Failed' })).toBeNull();
      // The ten AI steps end near the 14th minute; on a loaded machine the last hops between them may
      // still be queued, so the clock moves on a little while we wait for the first post.
      await vi.waitFor(
        async () => {
          await act(async () => void (await vi.advanceTimersByTimeAsync(1_000)));
          expect(posts(shell).length).toBeGreaterThan(0);
        },
        { timeout: 15_000, interval: 50 },
      );
      expect(screen.queryByRole('heading', { name: 'Posting Failed' })).toBeNull();
      expect(localStorage.getItem('tq_posting_lock')).not.toBeNull();
    }
  });

  it('asks before showing the address and keeps it off on no', async () => {
    const shell = postingShell([row('a')]);
    let answer = false;
    shell.on('plugin:dialog|confirm', () => answer);
    await openPosting(shell, { selectedIds: ['a'] });
    const toggle = await screen.findByRole('switch');
    fireEvent.click(toggle);
    await waitFor(() => expect(shell.callsOf('plugin:dialog|confirm')).toHaveLength(1));
    expect(shell.callsOf('plugin:dialog|confirm')[0]!.args).toMatchObject({ kind: 'warning' });
    expect(toggle).not.toBeChecked();
    answer = true;
    fireEvent.click(toggle);
    await waitFor(() => expect(toggle).toBeChecked());
    fireEvent.click(toggle);
    expect(toggle).not.toBeChecked();
    expect(shell.callsOf('plugin:dialog|confirm')).toHaveLength(2);
  });

  it('asks for the missing location of a live listing and saves it', async () => {
    localStorage.setItem(
      'tq_live_listings',
      JSON.stringify([{ id: 'live-1', mls_id: 'live-1', address: '7 Palm' }]),
    );
    const shell = postingShell([row('a')]);
    await openPosting(shell, { selectedIds: ['live-1'] });
    act(() =>
      useListingsStore.setState({ liveListings: [{ id: 'live-1', address: '7 Palm', status: 'Posted' }] }),
    );
    expect(await screen.findByText('1 listing(s) missing location data')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Fix 1 incomplete listing(s)' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Fill In' }));
    const save = screen.getByRole('button', { name: 'Save' });
    expect(save).toBeDisabled();
    const page = within(screen.getByTestId('page-posting'));
    fireEvent.change(page.getByLabelText('City'), { target: { value: 'Tempe' } });
    fireEvent.change(page.getByLabelText('State'), { target: { value: 'AZ' } });
    fireEvent.change(page.getByLabelText('ZIP'), { target: { value: '85281' } });
    fireEvent.click(save);
    expect(await screen.findByRole('button', { name: 'Post Now (~1 post(s))' })).toBeEnabled();
    expect(JSON.parse(localStorage.getItem('tq_live_listings')!)[0]).toMatchObject({
      city: 'Tempe',
      state: 'AZ',
      zip_code: '85281',
    });
  });
});

describe('posting history dialog', () => {
  it('lists the runs and retries the failed listings on the posting page', async () => {
    localStorage.setItem(
      'tq_posting_history',
      JSON.stringify([
        {
          id: 'h1',
          date: '2026-12-14T17:05:00.000Z',
          successCount: 1,
          failedCount: 1,
          cancelledCount: 1,
          listings: [
            { id: 'a', address: 'a Desert Rd', status: 'success' },
            { id: 'b', address: 'b Desert Rd', status: 'failed' },
            { id: 'c', address: 'c Desert Rd', status: 'cancelled' },
          ],
          retryableIds: ['b', 'c'],
        },
        {
          id: 'h0',
          date: '2026-12-13T09:00:00.000Z',
          successCount: 0,
          failedCount: 5,
          cancelledCount: 0,
          failedListings: ['1 A', '2 B', '3 C', '4 D', '5 E'],
          retryableIds: [],
        },
      ]),
    );
    const shell = postingShell([row('a'), row('b'), row('c')]);
    await renderApp('/listings', { signedIn: true, shell });
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('+2 more')).toBeInTheDocument();
    expect(within(dialog).getByText('1 skipped')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: /12\/14\/2026/ }));
    expect(within(dialog).getByText('✗ b Desert Rd')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Retry 2 listing(s)' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(useListingsStore.getState().mlsListings.length).toBe(3));
    expect(await screen.findByRole('button', { name: 'Post Now (~2 post(s))' })).toBeInTheDocument();
  });

  it('says when there is nothing yet', async () => {
    await renderApp('/listings', { signedIn: true, shell: postingShell([]) });
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    // The Activity page, kept mounted, has a history heading of the same words.
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('No posting history yet')).toBeInTheDocument();
    expect(within(dialog).getByText('Your posting sessions will appear here.')).toBeInTheDocument();
  });
});
