import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';

import { defaultFilters, type PostingCampaign } from '../../shared/campaigns/campaign';
import { useCampaignStore } from '../../shared/campaigns/campaignStore';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { campaignRecord } from '../../test/campaigns';
import { FakeShell } from '../../test/fakeShell';
import { renderScreen } from '../../test/renderScreen';
import CampaignsPage from './CampaignsPage';

const own = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  address: `${id} Elm St`,
  city: 'Mesa',
  brokerage: 'Desert Realty',
  property_type: 'House',
  bedrooms: 3,
  bathrooms: 2,
  list_price: 800_000,
  photo_urls: Array.from({ length: 20 }, (_, i) => `https://photos.test/${id}/${i}.jpg`),
  ...extra,
});

const campaign = (changes: Partial<PostingCampaign> = {}) =>
  campaignRecord({
    name: 'Mesa Homes',
    createdAt: '2026-06-01T00:00:00.000Z',
    updatedAt: '2026-06-01T00:00:00.000Z',
    filters: { ...defaultFilters(), minBedrooms: 3, pool: 'yes' },
    runs: [{ id: 'r', startedAt: '', status: 'completed', listingsPosted: 4, listingsFailed: 0 }],
    totalPostsMade: 12,
    photoRoundTracking: { a: 1, b: 2 },
    cooldownDays: 5,
    ...changes,
  });

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const input = (placeholder: string) => screen.getByPlaceholderText(placeholder);
const metadata = { brokerage: ' Desert Realty ' };

beforeEach(() => {
  localStorage.clear();
  useCampaignStore.getState().clearAll();
  useListingsStore.setState({ mlsListings: [own('1'), own('2')] });
});

describe('Campaigns screen', () => {
  it('creates a campaign through the four steps when every listing is the agent’s own', async () => {
    await renderScreen(<CampaignsPage />, { userMetadata: metadata });
    expect(screen.getByText('No campaigns yet')).toBeInTheDocument();
    fireEvent.click(button('Create Your First Campaign'));
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      '1. Listings',
      '2. Strategy',
      '3. Schedule',
      '4. Review',
    ]);
    expect(button('Continue')).toBeDisabled();
    fireEvent.change(input('e.g., Scottsdale Luxury Homes'), { target: { value: '  Mesa Nights ' } });
    fireEvent.change(input('$0'), { target: { value: '750' } });
    expect(input('$0')).toHaveValue('$750K');
    expect(screen.getByText('~2 listings match')).toBeInTheDocument();
    fireEvent.click(button('Continue'));
    expect(screen.getByText('Posting Strategy')).toBeInTheDocument();
    expect(
      screen.getByText(/Your listings average ~20 photos\. At ~10 per post, that's roughly ~2 sessions/),
    ).toBeInTheDocument();
    fireEvent.click(button('Continue'));
    expect(
      screen.getByText(/Posts ~10 listings per night between 10 PM and 7 AM, every day/),
    ).toBeInTheDocument();
    fireEvent.click(button('Continue'));
    expect(screen.getByText('10 PM – 7 AM, daily')).toBeInTheDocument();
    fireEvent.click(button('Activate Campaign'));

    const [saved] = useCampaignStore.getState().campaigns;
    expect(saved).toMatchObject({
      name: 'Mesa Nights',
      status: 'active',
      filters: { minPrice: 750_000 },
      window: { startHour: 1320, endHour: 420 },
      brokerageAcknowledged: false,
      legalAccepted: true,
      totalPostsMade: 0,
    });
    expect(saved!.nextRunAt).toBeUndefined();
    const card = within(screen.getByTestId('campaign-card'));
    expect(card.getByText('Active')).toBeInTheDocument();
    expect(card.getByText('$750K')).toBeInTheDocument();
    expect(card.queryByText(/Next run:/)).toBeNull();
  });

  it('adds the Brokerage step for another brokerage’s listing and holds Continue until both boxes are ticked', async () => {
    useListingsStore.setState({ mlsListings: [own('1'), own('2', { brokerage: 'Sunset Homes' })] });
    await renderScreen(<CampaignsPage />, { userMetadata: metadata });
    fireEvent.click(button('New Campaign'));
    expect(screen.getByText(/Includes listings from brokerages other than yours/)).toBeInTheDocument();
    fireEvent.change(input('e.g., Scottsdale Luxury Homes'), { target: { value: 'Mixed' } });
    fireEvent.click(screen.getByRole('tab', { name: '4. Brokerage' }));
    expect(screen.getByText('Desert Realty (yours)')).toBeInTheDocument();
    expect(screen.getByText('Sunset Homes')).toBeInTheDocument();
    const boxes = screen.getAllByRole('checkbox');
    expect(button('Continue')).toBeDisabled();
    fireEvent.click(boxes[0]!);
    expect(button('Continue')).toBeDisabled();
    fireEvent.click(boxes[1]!);
    fireEvent.click(button('Continue'));
    fireEvent.click(button('Save as Draft'));
    expect(useCampaignStore.getState().campaigns[0]).toMatchObject({
      status: 'draft',
      brokerageAcknowledged: true,
    });
  });

  it.each([true, false])(
    'asks before the Address switch turns on, and saves the answer: confirmed %s',
    async (answer) => {
      const shell = new FakeShell().on('plugin:log|log', null).on('plugin:dialog|confirm', answer);
      await renderScreen(<CampaignsPage />, { userMetadata: metadata, shell });
      fireEvent.click(button('Create Your First Campaign'));
      fireEvent.change(input('e.g., Scottsdale Luxury Homes'), { target: { value: 'Mesa Nights' } });
      fireEvent.click(button('Continue'));
      const box = screen.getByRole('checkbox', { name: 'Address' });
      fireEvent.click(box);
      await waitFor(() => expect(shell.callsOf('plugin:dialog|confirm')).toHaveLength(1));
      expect(shell.callsOf('plugin:dialog|confirm')[0]!.args).toMatchObject({
        message: 'Are you sure you want to turn this on and expose the address on your postings?',
      });
      if (answer) await waitFor(() => expect(box).toBeChecked());
      expect((box as HTMLInputElement).checked).toBe(answer);
      fireEvent.click(button('Continue'));
      fireEvent.click(button('Continue'));
      fireEvent.click(button('Activate Campaign'));
      expect(useCampaignStore.getState().campaigns[0]!.postingSettings.includeAddress).toBe(answer);
    },
  );

  it.each([
    ['Min Price', '$0'],
    ['Max Price', 'No max'],
  ])(
    'Backspace at the end of %s takes a digit each time until the bound is cleared',
    async (_label, placeholder) => {
      await renderScreen(<CampaignsPage />, { userMetadata: metadata });
      fireEvent.click(button('Create Your First Campaign'));
      // "No max" is also the square-feet bound's placeholder; the price comes first.
      const field = screen.getAllByPlaceholderText(placeholder)[0]!;
      fireEvent.change(field, { target: { value: '750' } });
      expect(field).toHaveValue('$750K');
      for (const shown of ['$75K', '$7K', '']) {
        const value = (field as HTMLInputElement).value;
        fireEvent.change(field, { target: { value: value.slice(0, -1) } });
        expect(field).toHaveValue(shown);
      }
      // Typing over a selection still reads the digits typed.
      fireEvent.change(field, { target: { value: '$1200K' } });
      expect(field).toHaveValue('$1200K');
    },
  );

  it('warns above 30 posts a night', async () => {
    await renderScreen(<CampaignsPage />);
    fireEvent.click(button('New Campaign'));
    fireEvent.click(screen.getByRole('tab', { name: /Strategy/ }));
    const [perNight, , , times] = screen.getAllByRole('slider');
    fireEvent.change(perNight!, { target: { value: '6' } });
    fireEvent.change(times!, { target: { value: '3' } });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(
      screen.getByText('Each listing gets 3 posts with different photos — more exposure, zero duplicates.'),
    ).toBeInTheDocument();
    fireEvent.change(perNight!, { target: { value: '11' } });
    expect(screen.getByRole('alert')).toHaveTextContent('~33 posts per night');
  });

  it('offers to keep a begun wizard as a draft and continues it later', async () => {
    await renderScreen(<CampaignsPage />);
    fireEvent.click(button('New Campaign'));
    fireEvent.change(input('e.g., Scottsdale Luxury Homes'), { target: { value: 'Half done' } });
    fireEvent.click(button('Cancel'));
    const dialog = within(screen.getByRole('dialog'));
    expect(
      dialog.getByText('Your progress is kept on this device. Pick it back up anytime from Campaigns.'),
    ).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByTestId('modal-backdrop'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByTestId('campaign-wizard')).toBeInTheDocument();

    fireEvent.click(button('Cancel'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Save draft' }));
    expect(await screen.findByText('Draft saved — continue it anytime from Campaigns.')).toBeInTheDocument();
    expect(screen.getByText('Draft in progress')).toBeInTheDocument();
    expect(screen.getByText('Half done')).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('tq_campaigns')!).state.campaignWizardDraft).toMatchObject({
      name: 'Half done',
      step: 'filters',
    });

    fireEvent.click(button('Continue setup →'));
    expect(input('e.g., Scottsdale Luxury Homes')).toHaveValue('Half done');
    fireEvent.click(button('Cancel'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Discard' }));
    expect(screen.queryByText('Draft in progress')).toBeNull();
    expect(useCampaignStore.getState().campaignWizardDraft).toBeNull();
  });

  it('closes an untouched wizard without asking', async () => {
    await renderScreen(<CampaignsPage />);
    fireEvent.click(button('New Campaign'));
    fireEvent.click(screen.getByTitle('Back to Campaigns'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('No campaigns yet')).toBeInTheDocument();
  });

  it('pauses, activates, edits and deletes from the card', async () => {
    useCampaignStore.getState().addCampaign(
      campaign({
        status: 'paused',
        pausedReason: 'Auto-paused: Facebook session lost. Sign in again in the extension to resume.',
      }),
    );
    const shell = new FakeShell().on('plugin:log|log', null).on('plugin:dialog|confirm', true);
    await renderScreen(<CampaignsPage />, { shell, userMetadata: metadata });
    const card = () => within(screen.getByTestId('campaign-card'));
    expect(card().getByText('3+ bed · Pool')).toBeInTheDocument();
    expect(card().getByText('10 PM – 7 AM daily')).toBeInTheDocument();
    expect(card().getByText(/Auto-paused: Facebook session lost/)).toBeInTheDocument();
    expect(card().getByText('~12 posted')).toBeInTheDocument();
    expect(card().getByText('Last: ~4 OK')).toBeInTheDocument();
    expect(card().getByText('Round ~2')).toBeInTheDocument();

    fireEvent.click(card().getByRole('button', { name: 'Edit' }));
    expect(screen.getByRole('heading', { name: 'Edit Campaign' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('tab', { name: /Review/ }));
    fireEvent.click(button('Activate Campaign'));
    expect(useCampaignStore.getState().campaigns[0]).toMatchObject({
      status: 'active',
      cooldownDays: 5,
      pausedReason: 'Auto-paused: Facebook session lost. Sign in again in the extension to resume.',
    });

    fireEvent.click(card().getByRole('button', { name: 'Edit' }));
    fireEvent.click(screen.getByRole('tab', { name: /Review/ }));
    expect(screen.queryByRole('button', { name: 'Save as Draft' })).toBeNull();
    fireEvent.click(button('Update Campaign'));

    fireEvent.click(card().getByRole('button', { name: 'Pause' }));
    expect(useCampaignStore.getState().campaigns[0]!.status).toBe('paused');
    fireEvent.click(card().getByRole('button', { name: 'Activate' }));
    expect(useCampaignStore.getState().campaigns[0]!.status).toBe('active');

    fireEvent.click(card().getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('No campaigns yet')).toBeInTheDocument();
    expect(shell.calls.find((c) => c.cmd === 'plugin:dialog|confirm')!.args).toMatchObject({
      message: 'Delete this campaign? This cannot be undone.',
    });
  });

  it('keeps a campaign when the deletion is not confirmed', async () => {
    useCampaignStore.getState().addCampaign(campaign());
    const shell = new FakeShell().on('plugin:log|log', null).on('plugin:dialog|confirm', false);
    await renderScreen(<CampaignsPage />, { shell });
    fireEvent.click(button('Delete'));
    await act(async () => {});
    expect(useCampaignStore.getState().campaigns).toHaveLength(1);
  });

  it('shows the running campaign from the posting lock', async () => {
    await renderScreen(<CampaignsPage />);
    expect(screen.queryByRole('status')).toBeNull();
    act(() => {
      localStorage.setItem('tq_posting_lock', JSON.stringify({ type: 'campaign', sourceName: 'Mesa Homes' }));
      window.dispatchEvent(new CustomEvent('posting-lock-changed'));
    });
    expect(screen.getByRole('status')).toHaveTextContent('Campaign "Mesa Homes" is posting...');
    act(() => {
      localStorage.setItem('tq_posting_lock', JSON.stringify({ type: 'manual' }));
      window.dispatchEvent(new CustomEvent('posting-lock-changed'));
    });
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('opens on the map selection as seeds and goes back to its source', async () => {
    const { location } = await renderScreen(<CampaignsPage />, {
      path: '/campaigns',
      state: { selectedIds: ['1'], source: '/listings' },
    });
    expect(screen.getByText('~1 listings from your map selection')).toBeInTheDocument();
    expect(screen.getByText('~1 listing match')).toBeInTheDocument();
    fireEvent.click(screen.getByTitle('Back to Campaigns'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Discard' }));
    fireEvent.click(screen.getByTitle('Back'));
    expect(location()).toMatch(/^\/listings/);
  });

  it('leaves a selection handed to another page alone', async () => {
    const { location } = await renderScreen(<CampaignsPage />, {
      path: '/posting',
      state: { selectedIds: ['1'], source: '/listings' },
    });
    expect(screen.queryByTestId('campaign-wizard')).toBeNull();
    expect(location()).toContain('"selectedIds":["1"]');
  });
});
