import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { useCampaignStore } from '../../shared/campaigns/campaignStore';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { campaignRecord } from '../../test/campaigns';
import { baseShell, renderApp } from '../../test/renderApp';

const DAY = 86_400_000;
const ago = (ms: number) => new Date(Date.now() - ms).toISOString();

let fetchMock: ReturnType<typeof vi.fn>;

// The lazily loaded chunks are compiled once up front, so a busy machine does not run out the waits.
beforeAll(async () => {
  await import('./ActivityPage');
}, 60_000);

beforeEach(() => {
  localStorage.clear();
  useListingsStore.setState({ mlsListings: [], liveListings: [] });
  useCampaignStore.getState().clearAll();
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
  fetchMock = vi.fn(async () => new Response('[]', { status: 200 }));
  vi.stubGlobal('fetch', fetchMock);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function shell() {
  return baseShell()
    .on('fetch_listings', [])
    .on('fetch_facebook_listings', [])
    .on('cancel_posting_via_extension', { success: true, cancelled: true, reason: '' })
    .on('plugin:dialog|confirm', true);
}

async function open(s = shell()) {
  const result = await renderApp('/activity', { signedIn: true, shell: s });
  await screen.findByRole('heading', { name: 'Activity', level: 1 }, { timeout: 15_000 });
  return result;
}

const section = (name: string) => within(screen.getByRole('region', { name }));

describe('activity page', () => {
  it('follows a running batch, cancels it through the extension and marks the rest cancelled', async () => {
    localStorage.setItem(
      'tq_posting_lock',
      JSON.stringify({
        type: 'campaign',
        sourceName: 'Weekend push',
        totalPosts: 3,
        startedAt: ago(0),
        listingAddresses: { a: '1 A St', b: '2 B St', c: '3 C St' },
      }),
    );
    const s = shell();
    await open(s);
    const queue = section('Active Queue');
    expect(queue.getByText('Campaign: Weekend push')).toBeInTheDocument();
    expect(queue.getByText('Posting in progress — 3 remaining')).toBeInTheDocument();
    act(() => s.fire('post-progress', { status: 'posting', listingId: 'a', current: 0, total: 3 }));
    act(() =>
      s.fire('post-progress', { status: 'posted', listingId: 'a', success: true, current: 1, total: 3 }),
    );
    expect(within(screen.getByTestId('queue-a')).getByText('Posted')).toBeInTheDocument();
    expect(queue.getByText('Posting in progress — 2 remaining')).toBeInTheDocument();

    fireEvent.click(queue.getByRole('button', { name: 'Cancel' }));
    expect(queue.getByText('Cancelling...')).toBeInTheDocument();
    await waitFor(() => expect(s.callsOf('cancel_posting_via_extension')).toHaveLength(1));
    act(() => s.fire('post-progress', { status: 'cancelled' }));
    expect(within(screen.getByTestId('queue-b')).getByText('Cancelled')).toBeInTheDocument();
    expect(within(screen.getByTestId('queue-c')).getByText('Cancelled')).toBeInTheDocument();

    localStorage.removeItem('tq_posting_lock');
    act(() => {
      window.dispatchEvent(new CustomEvent('posting-lock-changed'));
    });
    expect(queue.getByText('No active posting right now')).toBeInTheDocument();
  });

  it('shows a row stuck for more than five minutes and lets the agent reset it', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    localStorage.setItem(
      'tq_posting_lock',
      JSON.stringify({ type: 'manual', totalPosts: 1, startedAt: ago(0), listingAddresses: { a: '1 A St' } }),
    );
    const s = shell();
    await open(s);
    act(() => s.fire('post-progress', { status: 'posting', listingId: 'a' }));
    await act(async () => {
      vi.setSystemTime(Date.now() + 301_000);
      await vi.advanceTimersByTimeAsync(30_000);
    });
    const row = within(screen.getByTestId('queue-a'));
    expect(row.getByText('Stuck — posting')).toBeInTheDocument();
    fireEvent.click(row.getByRole('button', { name: 'Reset' }));
    expect(row.getByText("Didn't post")).toBeInTheDocument();
    expect(s.callsOf('cancel_posting_via_extension')).toHaveLength(0);
  });

  it('summarises history: leaderboard, retry-all and clearing', async () => {
    localStorage.setItem(
      'tq_posting_history',
      JSON.stringify([
        {
          id: 'h1',
          date: ago(3 * DAY),
          successCount: 1,
          failedCount: 1,
          successListings: ['12 Elm St'],
          failedListings: ['9 Oak'],
          retryableIds: ['k9'],
        },
        {
          id: 'h2',
          date: ago(10 * DAY),
          successCount: 1,
          successListings: ['12 Elm St'],
          retryableIds: ['k7'],
        },
        { id: 'h3', date: ago(20 * DAY), failedCount: 1, failedListings: ['5 Pine'], retryableIds: ['k5'] },
      ]),
    );
    useListingsStore.setState({ mlsListings: [{ id: 'x', address: '12 Elm St', city: 'Mesa' }] });
    await open();
    const board = section('Most-Posted Listings');
    expect(board.getByText('3 listings · 4 total posts · 50% posted OK')).toBeInTheDocument();
    expect(within(screen.getByTestId('board-1')).getByText(/Mesa · last posted 3d ago/)).toBeInTheDocument();
    expect(within(screen.getByTestId('board-1')).getByText('100% posted OK')).toBeInTheDocument();
    expect(screen.getByText('2 listing(s) failed across 2 session(s) (last 14 days)')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Retry all 2' })).toBeInTheDocument();

    fireEvent.click(within(screen.getByTestId('history-2')).getByRole('button', { name: 'Remove' }));
    expect(JSON.parse(localStorage.getItem('tq_posting_history')!)).toHaveLength(2);
    await act(async () => {
      fireEvent.click(section('Recent History').getByRole('button', { name: 'Clear All (2)' }));
    });
    expect(localStorage.getItem('tq_posting_history')).toBeNull();
    expect(screen.getByText('No posting history yet')).toBeInTheDocument();
  });

  it('shows the campaign store live: pauses, a change made elsewhere, and a delete after asking', async () => {
    const campaign = (id: string, name: string) => campaignRecord({ id, name });
    useCampaignStore.getState().addCampaign(campaign('c1', 'Nightly'));
    useCampaignStore.getState().addCampaign(campaign('c2', 'Weekends'));
    const s = shell();
    await open(s);
    const card = (id: string) => within(screen.getByTestId(`campaign-${id}`));

    fireEvent.click(card('c1').getByRole('button', { name: 'Pause' }));
    expect(useCampaignStore.getState().getCampaign('c1')?.status).toBe('paused');
    expect(card('c1').getByText('Paused')).toBeInTheDocument();

    // The background runner pauses the other one; the page follows without reopening.
    act(() =>
      useCampaignStore
        .getState()
        .updateCampaign('c2', { status: 'paused', pausedReason: 'Auto-paused: test' }),
    );
    expect(card('c2').getByText('Auto-paused: test')).toBeInTheDocument();
    expect(useCampaignStore.getState().getCampaign('c1')?.status).toBe('paused');

    await act(async () => {
      fireEvent.click(card('c2').getByRole('button', { name: 'Delete' }));
    });
    await waitFor(() => expect(screen.queryByTestId('campaign-c2')).toBeNull());
    expect(s.callsOf('plugin:dialog|confirm')[0]?.args).toMatchObject({
      message: 'Delete this campaign? This cannot be undone.',
    });
    expect(useCampaignStore.getState().campaigns.map((c) => c.id)).toEqual(['c1']);
  });

  it('reads the permission network from the backend with the session token', async () => {
    fetchMock.mockImplementation(
      async () =>
        new Response(
          JSON.stringify([
            {
              granter_email: 'pat@x.com',
              granter_name: 'Pat',
              status: 'approved',
              scope: 'blanket_brokerage',
              created_at: ago(DAY),
              responded_at: ago(DAY - 5_400_000),
            },
            { granter_email: 'pat@x.com', status: 'denied', created_at: ago(2 * DAY) },
          ]),
          { status: 200 },
        ),
    );
    await open();
    const network = section('Your Permission Network');
    expect(
      await network.findByText('1 agents asked · 1 grants received · 1 blanket scopes'),
    ).toBeInTheDocument();
    expect(network.getByText('BLANKET')).toBeInTheDocument();
    expect(network.getByText(/pat@x.com · 2 ask\(s\) · responds in 1.5h/)).toBeInTheDocument();
    const [url, init] = fetchMock.mock.calls.find(([u]) => String(u).includes('/permission_requests'))!;
    expect(String(url)).toContain('/rest/v1/permission_requests?select=id,granter_email');
    expect(init.headers).toMatchObject({
      apikey: 'anon',
      'Accept-Profile': 'public',
      Authorization: expect.stringMatching(/^Bearer /),
    });
  });

  it('shows a failed permission fetch', async () => {
    fetchMock.mockImplementation(async () => new Response('nope', { status: 503 }));
    await open();
    expect(await screen.findByText('permission_requests fetch failed: HTTP 503')).toBeInTheDocument();
  });
});
