import { fireEvent, screen, waitFor } from '@testing-library/react';

import { listingRow, marketplaceRow } from '../../test/contract';
import { baseShell, renderApp } from '../../test/renderApp';
import { useListingsStore } from '../stores/listingsStore';

beforeEach(() => {
  localStorage.clear();
  useListingsStore.setState({ mlsListings: [], liveListings: [], lastMlsFetch: null, lastLiveFetch: null });
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('listings synchronisation in the signed-in routes', () => {
  it('loads both lists once for the session and empties the store at sign-out', async () => {
    const shell = baseShell()
      .on('fetch_listings', [
        listingRow({ id: 'm1', address: '1 Main', city: 'Mesa', state: 'AZ', zip_code: '1' }),
      ])
      .on('fetch_facebook_listings', [
        marketplaceRow({ id: 7, facebook_post_id: '55', address: '9 Market St' }),
      ])
      .on('lookup_listing_agent_contacts', [{ status: 'no_match', contact: null }])
      .on('plugin:dialog|confirm', true);
    await renderApp('/listings', { signedIn: true, shell });
    await waitFor(() => expect(useListingsStore.getState().mlsListings).toHaveLength(1));
    await waitFor(() => expect(useListingsStore.getState().liveListings).toHaveLength(1));
    expect(shell.callsOf('fetch_listings')[0]!.args).toMatchObject({
      params: { user_id: '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11' },
    });
    expect(shell.callsOf('fetch_listings')).toHaveLength(1);
    expect(shell.callsOf('fetch_facebook_listings')).toHaveLength(1);
    expect(await screen.findByText('1 Total Listings')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: 'Sign Out' }));
    await screen.findByRole('button', { name: 'Sign In' });
    expect(useListingsStore.getState()).toMatchObject({
      mlsListings: [],
      liveListings: [],
      lastMlsFetch: null,
    });
  });
});
