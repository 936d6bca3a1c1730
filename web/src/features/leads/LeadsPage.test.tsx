import { act, fireEvent, screen, within } from '@testing-library/react';

import { useLeadsStore } from '../../shared/leads/leadsStore';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { baseShell, renderApp } from '../../test/renderApp';

const DAY = 86_400_000;

// The lazily loaded chunks are compiled once up front, so a busy machine does not run out the waits.
beforeAll(async () => {
  await import('./LeadsPage');
  await import('../../shared/conversations/SmartReplyModal');
}, 60_000);

beforeEach(() => {
  localStorage.clear();
  useLeadsStore.setState({ leads: [] });
  useListingsStore.setState({ mlsListings: [], liveListings: [] });
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});

function shell() {
  return baseShell()
    .on('fetch_listings', [])
    .on('fetch_facebook_listings', [])
    .on('plugin:dialog|confirm', true);
}

async function open() {
  const result = await renderApp('/leads', {
    signedIn: true,
    shell: shell(),
    profile: { firstName: 'Jane', brokerage: 'Desert Realty', displayName: 'Jane' },
  });
  await screen.findByRole('heading', { name: 'Pipeline' }, { timeout: 15_000 });
  return result;
}

async function dialogTitled(title: string) {
  const heading = await screen.findByText(title, { selector: '.modal-title span' });
  return within(heading.closest<HTMLElement>('[role="dialog"]')!);
}

describe('pipeline page', () => {
  it('adds a first lead through the editor, reading the criteria', async () => {
    await open();
    expect(screen.getByText('No leads yet')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Add your first lead' }));
    const dialog = await dialogTitled('Add lead');
    fireEvent.change(dialog.getByLabelText('Name'), { target: { value: ' Sam Rivera ' } });
    fireEvent.change(dialog.getByLabelText('Min price'), { target: { value: '$350,000' } });
    fireEvent.change(dialog.getByLabelText('Target cities (comma-separated)'), {
      target: { value: 'Phoenix, ' },
    });
    fireEvent.click(dialog.getByRole('button', { name: 'Add lead' }));
    const [lead] = useLeadsStore.getState().leads;
    expect(lead).toMatchObject({
      name: 'Sam Rivera',
      stage: 'new',
      buyerCriteria: { priceMin: 350_000, cities: ['Phoenix'] },
    });
    const column = within(screen.getByRole('region', { name: 'New' }));
    expect(column.getByText('Sam Rivera')).toBeInTheDocument();
    expect(screen.getByText('1 active · 0 won · 0 lost')).toBeInTheDocument();
  });

  it('flags stale leads, filters them, advances and deletes', async () => {
    const old = new Date(Date.now() - 2 * DAY).toISOString();
    useLeadsStore.setState({
      leads: [
        { id: 'a', name: 'Old Lead', stage: 'new', createdAt: old, updatedAt: old },
        {
          id: 'b',
          name: 'Fresh Lead',
          stage: 'showing',
          createdAt: old,
          updatedAt: new Date().toISOString(),
        },
      ],
    });
    await open();
    expect(within(screen.getByTestId('lead-a')).getByText('⏰ Needs follow-up')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '⏰ 1 need follow-up' }));
    expect(screen.queryByTestId('lead-b')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '⏰ 1 need follow-up (filter on)' }));

    fireEvent.click(within(screen.getByTestId('lead-b')).getByRole('button', { name: 'Advance →' }));
    expect(
      within(screen.getByRole('region', { name: 'Won — closed' })).getByText('Fresh Lead'),
    ).toBeInTheDocument();
    expect(within(screen.getByTestId('lead-b')).queryByRole('button', { name: 'Advance →' })).toBeNull();

    await act(async () => {
      fireEvent.click(within(screen.getByTestId('lead-a')).getByRole('button', { name: 'Delete lead' }));
    });
    expect(screen.queryByTestId('lead-a')).toBeNull();
  });

  it('ranks inventory matches and copies an outreach message', async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const now = new Date().toISOString();
    useLeadsStore.setState({
      leads: [
        {
          id: 'm',
          name: 'Sam Rivera',
          stage: 'qualified',
          conversationId: 'appt:9',
          buyerCriteria: { priceMin: 400_000, priceMax: 500_000 },
          createdAt: now,
          updatedAt: now,
        },
      ],
    });
    await open();
    act(() =>
      useListingsStore.setState({
        mlsListings: [
          { id: '1', address: '12 Elm St', city: 'Mesa', list_price: 450_000, bedrooms: 3, bathrooms: 2 },
          { id: '2', address: '9 Far Rd', city: 'Mesa', list_price: 900_000 },
        ],
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Match' }));
    const dialog = await dialogTitled('Listings that match this buyer');
    expect(dialog.getByText('12 Elm St')).toBeInTheDocument();
    expect(dialog.queryByText('9 Far Rd')).toBeNull();
    expect(dialog.getByText('✓ in price band (score 30)')).toBeInTheDocument();
    expect(dialog.queryByRole('button', { name: 'Open Thread' })).toBeNull();
    await act(async () => fireEvent.click(dialog.getByRole('button', { name: 'Copy DM' })));
    expect(writeText).toHaveBeenCalledWith(
      "Hey Sam, saw this one that matches what you're after: 12 Elm St for $450,000. 3bd/2ba. Want me to set up a showing this week?\n\nJane",
    );
  });

  it.each([
    ['names the listing brokerage', 'Cactus Homes', 'Cactus Homes'],
    ['falls back to the agent brokerage', undefined, 'Desert Realty'],
  ])('a reply template %s', async (_case, listingBrokerage, shown) => {
    const now = new Date().toISOString();
    useLeadsStore.setState({
      leads: [
        {
          id: 'r',
          name: 'Sam Rivera',
          stage: 'new',
          listingAddress: '12 Elm St, Mesa',
          triageCategory: 'buyer',
          createdAt: now,
          updatedAt: now,
        },
      ],
    });
    await open();
    act(() =>
      useListingsStore.setState({
        mlsListings: [{ id: '1', address: '12 Elm St', city: 'Mesa', brokerage: listingBrokerage }],
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Reply' }));
    const modal = await screen.findByTestId('smart-reply-modal');
    expect(
      within(within(modal).getByTestId('template-buyer-pre-approved-tour')).getByText(
        new RegExp(`on behalf of ${shown}, not the listing agent`),
      ),
    ).toBeInTheDocument();
  });
});
