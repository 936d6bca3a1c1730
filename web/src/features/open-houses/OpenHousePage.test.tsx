import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { useListingsStore } from '../../shared/stores/listingsStore';
import { backendConfig } from '../../test/contract';
import { FakeShell } from '../../test/fakeShell';
import { renderScreen, TEST_USER_ID } from '../../test/renderScreen';
import OpenHousePage from './OpenHousePage';
import { useOpenHouseStore } from './openHouseStore';

interface Sent {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

const DAY = 86_400_000;
const iso = (offset: number) => new Date(Date.now() + offset).toISOString();

let sent: Sent[];
let answer: (r: Sent) => { status: number; body?: unknown };

function shell() {
  return new FakeShell()
    .on('plugin:log|log', null)
    .on('plugin:dialog|confirm', true)
    .on('get_config', backendConfig({ supabaseAnonKey: 'anon', supabaseUrl: 'https://project.example' }));
}

const listing = {
  id: 'L1',
  address: '12 Elm St',
  city: 'Mesa',
  state: 'AZ',
  zip_code: '85201',
  list_price: 525_000,
  bedrooms: 3,
  bathrooms: 2,
  photo_urls: [],
};

beforeEach(() => {
  localStorage.clear();
  useOpenHouseStore.setState({ campaigns: [] });
  useOpenHouseStore.getState().clearDraft();
  useListingsStore.setState({
    mlsListings: [listing, { id: 'L2', address: '9 Oak Ave', city: 'Tempe' }],
    liveListings: [],
  });
  sent = [];
  answer = () => ({ status: 200, body: [] });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const r: Sent = {
        method: init.method ?? 'GET',
        url,
        headers: (init.headers ?? {}) as Record<string, string>,
        body: init.body ? JSON.parse(String(init.body)) : null,
      };
      sent.push(r);
      const { status, body } = answer(r);
      return new Response(body === undefined ? null : JSON.stringify(body), { status });
    }),
  );
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.unstubAllGlobals());

const rows = () => [
  {
    id: 'oh1',
    listing_address: '12 Elm St',
    listing_id: 'L1',
    status: 'scheduled',
    event_start: iso(2 * DAY),
    event_end: iso(2 * DAY + 3 * 3_600_000),
    sessions: [{ start: iso(2 * DAY), end: iso(2 * DAY + 3 * 3_600_000) }],
    posts_published: 3,
    bookings_count: 1,
  },
  {
    id: 'oh2',
    listing_id: 'L9',
    status: 'cancelled',
    event_start: iso(-9 * DAY),
    event_end: iso(-9 * DAY),
    sessions: [],
  },
  {
    id: 'oh3',
    listing_address: 'Over But Active',
    status: 'active',
    event_start: iso(-DAY),
    event_end: iso(-DAY),
  },
];

// A draft at its last step, one variant kept: ready to launch.
function readyToLaunch() {
  useOpenHouseStore.getState().setDraft({
    campaign: {
      listing_id: 'L1',
      listing_address: '12 Elm St',
      sessions: [{ start: iso(DAY), end: iso(DAY + 3_600_000) }],
    },
    variants: [
      {
        id: 'v1',
        seq: 1,
        angle_id: 'a',
        angle_label: 'A',
        caption_title: '',
        caption_body: 'x',
        scheduled_for: iso(DAY),
        status: 'queued',
        scans_count: 0,
        bookings_count: 0,
      },
    ],
    step: 4,
  });
}

describe('Open Houses screen', () => {
  it('loads the agent’s open houses and sorts them into live and past', async () => {
    answer = (r) => (r.method === 'GET' ? { status: 200, body: rows() } : { status: 204 });
    await renderScreen(<OpenHousePage />, { shell: shell() });
    expect(await screen.findAllByTestId('open-house-row')).toHaveLength(4);
    const get = sent.find((r) => r.method === 'GET')!;
    expect(get.url).toBe(
      `https://project.example/rest/v1/open_houses?select=*&agent_id=eq.${TEST_USER_ID}&order=event_start.desc&limit=100`,
    );
    expect(get.headers).toMatchObject({ apikey: 'anon', Authorization: expect.stringMatching(/^Bearer /) });
    const live = within(screen.getByRole('heading', { name: /Active \+ Scheduled/ }).parentElement!);
    expect(live.getAllByTestId('open-house-row')).toHaveLength(2);
    expect(live.getByText('SCHEDULED')).toBeInTheDocument();
    expect(live.getByText('3 posts published · 1 bookings')).toBeInTheDocument();
    expect(live.getByText(/· event in (1d|2d)/)).toBeInTheDocument();
    const past = within(screen.getByRole('heading', { name: 'Past' }).parentElement!);
    expect(past.getByText('L9')).toBeInTheDocument();
    expect(past.getByText('Over But Active')).toBeInTheDocument();
    expect(past.queryByRole('button', { name: 'Pause' })).not.toBeNull();
  });

  it('shows the empty texts', async () => {
    await renderScreen(<OpenHousePage />, { shell: shell() });
    expect(
      await screen.findByText('No active open houses. Click "+ New Open House" above to plan one.'),
    ).toBeInTheDocument();
    act(() =>
      useOpenHouseStore.getState().patchDraftCampaign({ listing_id: 'L1', listing_address: '12 Elm St' }),
    );
    expect(screen.getByText('Draft in progress')).toBeInTheDocument();
    expect(
      screen.getByText('Finish your draft above to schedule your first open house.'),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(screen.queryByText('Draft in progress')).toBeNull();
  });

  it('pauses, resumes and cancels, and says when the backend refuses', async () => {
    let list = rows();
    answer = (r) => {
      if (r.method === 'GET') return { status: 200, body: list };
      if (r.url.includes('open_houses?id=eq.oh1') && (r.body as { status: string }).status === 'paused') {
        list = list.map((row) => (row.id === 'oh1' ? { ...row, status: 'paused' } : row));
      }
      return { status: 204 };
    };
    await renderScreen(<OpenHousePage />, { shell: shell() });
    const first = async () => within((await screen.findAllByTestId('open-house-row'))[0]!);
    fireEvent.click((await first()).getByRole('button', { name: 'Pause' }));
    expect(await screen.findByText('Campaign paused.')).toBeInTheDocument();
    expect(sent.find((r) => r.method === 'PATCH')).toMatchObject({
      url: 'https://project.example/rest/v1/open_houses?id=eq.oh1',
      body: { status: 'paused' },
      headers: { 'Content-Type': 'application/json' },
    });
    expect(await (await first()).findByText('PAUSED')).toBeInTheDocument();

    fireEvent.click((await first()).getByRole('button', { name: 'Cancel campaign' }));
    expect(await screen.findByText('Campaign cancelled.')).toBeInTheDocument();
    expect(sent.filter((r) => r.method === 'PATCH').map((r) => [r.url, r.body])).toContainEqual([
      'https://project.example/rest/v1/open_house_posts?open_house_id=eq.oh1&status=eq.queued',
      { status: 'cancelled' },
    ]);

    answer = (r) => (r.method === 'GET' ? { status: 200, body: list } : { status: 500 });
    fireEvent.click((await first()).getByRole('button', { name: 'Resume' }));
    expect(await screen.findByText("Couldn't update the campaign. Try again in a sec.")).toBeInTheDocument();
  });

  it('plans an open house from listing to launch', async () => {
    const s = shell().on('generate_open_house_variants_v2', {
      variants: [
        { angle: 'urgency', label: 'Urgency', text: 'One. Two. Three. Four. Five.' },
        { angle: 'lifestyle', text: 'Sunny patio.' },
        { text: 'Third one.' },
      ],
    });
    answer = (r) => {
      if (r.method === 'GET') return { status: 200, body: [] };
      if (r.url.endsWith('/rest/v1/open_houses?select=*'))
        return { status: 201, body: [{ id: 'new-oh', status: 'scheduled' }] };
      return { status: 201 };
    };
    await renderScreen(<OpenHousePage />, { shell: s });
    fireEvent.click(screen.getByRole('button', { name: '+ New Open House' }));
    const next = () => screen.getByRole('button', { name: 'Next →' });
    expect(next()).toBeDisabled();
    fireEvent.change(screen.getByPlaceholderText('Search address or city'), { target: { value: 'mesa' } });
    expect(screen.queryByText('9 Oak Ave')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /12 Elm St/ }));
    expect(screen.getByText(/Mesa · \$525,000 · 3\s*bd\/2ba/)).toBeInTheDocument();
    fireEvent.click(next());

    expect(screen.getAllByTestId('session-row')).toHaveLength(1);
    fireEvent.change(screen.getByLabelText('Day 1 end'), { target: { value: '10' } });
    expect(screen.getByText('End must be after start.')).toBeInTheDocument();
    expect(next()).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Day 1 end'), { target: { value: '14' } });
    fireEvent.click(screen.getByRole('button', { name: '+ Add another day' }));
    expect(screen.getAllByTestId('session-row')).toHaveLength(2);
    expect(useOpenHouseStore.getState().draft.campaign.event_label).toMatch(
      /^Open House \w+day \d+\/\d+ 11am-2pm and \w+day/,
    );
    fireEvent.click(screen.getAllByTitle('Remove this session')[1]!);
    fireEvent.click(next());

    fireEvent.click(screen.getByRole('button', { name: 'Generate 10 variants' }));
    expect(await screen.findByText('3 captions ready. Edit or discard before launch.')).toBeInTheDocument();
    const call = s.calls.find((c) => c.cmd === 'generate_open_house_variants_v2')!;
    expect(call.args).toMatchObject({
      req: {
        listing: { id: 'L1' },
        count: 10,
        invite: { openHouseEventLabel: expect.stringMatching(/^Open House /) },
      },
    });
    const cards = screen.getAllByTestId('caption-card');
    expect(cards.map((c) => c.querySelector('strong')!.textContent)).toEqual([
      'Urgency',
      'lifestyle',
      'Variant 3',
    ]);
    expect(useOpenHouseStore.getState().draft.variants[0]!.caption_body).toBe(
      'One. Two.\n\nThree. Four.\n\nFive.',
    );
    fireEvent.click(within(cards[2]!).getByRole('button', { name: 'Discard' }));
    expect(screen.getByRole('button', { name: 'Regenerate' })).toBeInTheDocument();
    fireEvent.click(next());

    expect(screen.getByText('Schedule 2 posts')).toBeInTheDocument();
    expect(screen.getAllByTestId('slot-row')).toHaveLength(2);
    const [a, b] = useOpenHouseStore.getState().draft.variants;
    expect(Date.parse(b!.scheduled_for) - Date.parse(a!.scheduled_for)).toBe(540 * 60_000);
    fireEvent.click(next());

    expect(screen.getByText('Ready to launch')).toBeInTheDocument();
    expect(screen.getByText('Variants: 2 posts')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Launch Open House' }));
    expect(await screen.findByText('Open House scheduled — 2 variants queued')).toBeInTheDocument();

    const insert = sent.find((r) => r.url.endsWith('/open_houses?select=*'))!;
    expect(insert.headers).toMatchObject({ Prefer: 'return=representation' });
    expect(insert.body).toMatchObject({
      agent_id: TEST_USER_ID,
      listing_id: 'L1',
      listing_address: '12 Elm St',
      listing_city: 'Mesa',
      listing_state: 'AZ',
      listing_zip: '85201',
      listing_price: 525_000,
      status: 'scheduled',
      agent_name_snap: '',
      event_label: expect.stringMatching(/^Open House \w+day \d+\/\d+ 11am-2pm$/),
    });
    const posts = sent.find((r) => r.url.endsWith('/rest/v1/open_house_posts'))!;
    expect(posts.headers).toMatchObject({ Prefer: 'return=minimal' });
    expect(posts.body).toEqual([
      expect.objectContaining({
        open_house_id: 'new-oh',
        seq: 1,
        angle_id: 'urgency',
        status: 'queued',
        banner_text: null,
      }),
      expect.objectContaining({
        open_house_id: 'new-oh',
        seq: 2,
        angle_id: 'lifestyle',
        angle_label: 'lifestyle',
      }),
    ]);
    expect(screen.queryByTestId('open-house-wizard')).toBeNull();
    expect(useOpenHouseStore.getState().draft.campaign).toEqual({});
  });

  it.each<[string, number, number, string]>([
    ['the open house', 400, 201, 'Open house insert failed: HTTP 400'],
    ['its posts', 201, 409, 'Open house posts insert failed: HTTP 409'],
  ])('keeps the wizard and its draft when the insert of %s fails', async (_name, house, posts, text) => {
    answer = (r) => {
      if (r.method === 'GET') return { status: 200, body: [] };
      if (r.url.endsWith('/rest/v1/open_houses?select=*'))
        return house === 201
          ? { status: 201, body: [{ id: 'new-oh', status: 'scheduled' }] }
          : { status: house };
      if (r.url.endsWith('/rest/v1/open_house_posts')) return { status: posts };
      return { status: 204 };
    };
    readyToLaunch();
    await renderScreen(<OpenHousePage />, { shell: shell() });
    fireEvent.click(screen.getByRole('button', { name: 'Continue setup →' }));
    fireEvent.click(screen.getByRole('button', { name: 'Launch Open House' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      `Hit a snag while launching the open house: ${text}.`,
    );
    expect(screen.queryByText(/variants queued/)).toBeNull();
    expect(screen.getByTestId('open-house-wizard')).toBeInTheDocument();
    expect(useOpenHouseStore.getState().draft.variants).toHaveLength(1);
    // The open house that got no posts does not stay scheduled.
    const cancelled = sent.filter((r) => r.method === 'PATCH' && r.url.includes('/open_houses?id=eq.new-oh'));
    expect(cancelled.map((r) => r.body)).toEqual(house === 201 ? [{ status: 'cancelled' }] : []);
  });

  it('keeps the wizard open with a friendly error when the launch fails', async () => {
    answer = (r) => (r.method === 'GET' ? { status: 200, body: [] } : { status: 400 });
    readyToLaunch();
    await renderScreen(<OpenHousePage />, { shell: shell() });
    fireEvent.click(screen.getByRole('button', { name: 'Continue setup →' }));
    fireEvent.click(screen.getByRole('button', { name: 'Launch Open House' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Hit a snag while launching the open house: Open house insert failed: HTTP 400.',
    );
    expect(useOpenHouseStore.getState().draft.variants).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['a command error text', () => Promise.reject('Local AI is disabled'), 'Generation failed — try again.'],
    [
      'an error object',
      () => Promise.reject(new Error('Request timed out after 300000ms')),
      'Request timed out after 300000ms. Try again in a moment.',
    ],
  ])('reports %s from generation', async (_name, fail, text) => {
    const s = shell().on('generate_open_house_variants_v2', fail);
    useOpenHouseStore
      .getState()
      .setDraft({ campaign: { listing_id: 'L1', listing_address: '12 Elm St' }, step: 2 });
    await renderScreen(<OpenHousePage />, { shell: s });
    fireEvent.click(screen.getByRole('button', { name: 'Continue setup →' }));
    fireEvent.click(screen.getByRole('button', { name: 'Generate 10 variants' }));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it('asks before closing a wizard with content, and saves the draft', async () => {
    await renderScreen(<OpenHousePage />, { shell: shell() });
    fireEvent.click(screen.getByRole('button', { name: '+ New Open House' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByTestId('open-house-wizard')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: '+ New Open House' }));
    fireEvent.click(screen.getByRole('button', { name: /12 Elm St/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    const ask = within(screen.getByText('Save this draft?').closest<HTMLElement>('[role="dialog"]')!);
    expect(
      ask.getByText('Your progress is kept on this device. Pick it back up anytime from Open Houses.'),
    ).toBeInTheDocument();
    fireEvent.click(ask.getByRole('button', { name: 'Keep editing' }));
    expect(screen.getByTestId('open-house-wizard')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save draft' }));
    expect(
      await screen.findByText('Draft saved — pick it back up anytime from Open Houses.'),
    ).toBeInTheDocument();
    expect(screen.getByText('Draft in progress')).toBeInTheDocument();
    expect(screen.getByText('12 Elm St')).toBeInTheDocument();
  });

  it('spreads the kept captions when the wizard opens on the Schedule step', async () => {
    const start = iso(DAY);
    const variant = (id: string, seq: number, discarded = false) => ({
      id,
      seq,
      angle_id: id,
      angle_label: id,
      caption_title: '',
      caption_body: 'x',
      scheduled_for: iso(0),
      status: 'queued' as const,
      scans_count: 0,
      bookings_count: 0,
      _discarded: discarded,
    });
    useOpenHouseStore.getState().setDraft({
      campaign: {
        listing_id: 'L1',
        campaign_start: start,
        campaign_end: new Date(Date.parse(start) + 540 * 60_000).toISOString(),
      },
      variants: [variant('a', 1), variant('b', 2, true), variant('c', 3)],
      step: 3,
    });
    await renderScreen(<OpenHousePage />, { shell: shell() });
    fireEvent.click(screen.getByRole('button', { name: 'Continue setup →' }));
    expect(screen.getAllByTestId('slot-row')).toHaveLength(2);
    const slots = useOpenHouseStore.getState().draft.variants.map((v) => v.scheduled_for);
    expect(slots[0]).toBe(start);
    expect(Date.parse(slots[2]!) - Date.parse(slots[0]!)).toBe(540 * 60_000);
  });

  it('moves a stale draft to today when the wizard opens', async () => {
    const start = new Date();
    start.setDate(start.getDate() - 2);
    start.setHours(11, 0, 0, 0);
    const end = new Date(start);
    end.setHours(14);
    useOpenHouseStore.getState().setDraft({
      campaign: { listing_id: 'L1', sessions: [{ start: start.toISOString(), end: end.toISOString() }] },
      step: 1,
    });
    await renderScreen(<OpenHousePage />, { shell: shell() });
    fireEvent.click(screen.getByRole('button', { name: 'Continue setup →' }));
    await waitFor(() =>
      expect(new Date(useOpenHouseStore.getState().draft.campaign.event_start!).toDateString()).toBe(
        new Date().toDateString(),
      ),
    );
  });

  it.each([
    { answer: true, stored: 'true' },
    { answer: false, stored: null },
  ])(
    'asks before the Address switch turns on and keeps it in its stored key: confirmed $answer',
    async ({ answer, stored }) => {
      const s = shell().on('plugin:dialog|confirm', answer);
      await renderScreen(<OpenHousePage />, { shell: s });
      const box = screen.getByRole('checkbox', { name: 'Address' });
      expect(box).not.toBeChecked();
      fireEvent.click(box);
      await waitFor(() => expect(s.callsOf('plugin:dialog|confirm')).toHaveLength(1));
      expect(s.callsOf('plugin:dialog|confirm')[0]!.args).toMatchObject({
        message: 'Are you sure you want to turn this on and expose the address on your postings?',
        kind: 'warning',
      });
      if (answer) await waitFor(() => expect(box).toBeChecked());
      expect((box as HTMLInputElement).checked).toBe(answer);
      expect(localStorage.getItem('tq_openhouse_include_address')).toBe(stored);
      if (!answer) return;
      // Turning it off needs no question.
      fireEvent.click(box);
      await waitFor(() => expect(box).not.toBeChecked());
      expect(localStorage.getItem('tq_openhouse_include_address')).toBe('false');
      expect(s.callsOf('plugin:dialog|confirm')).toHaveLength(1);
    },
  );
});
