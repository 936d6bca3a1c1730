// A post made on the Posting page, followed into the Listings page: the real engine, banner, stores
// and live-listings reload, with only the shell faked, answering as the program does.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';

import { installSelfTest } from '../../shared/health/selfTest';
import { ipc_api } from '../../shared/ipc/api';
import { confirmDialog } from '../../shared/ipc/plugins';
import { withPostedState } from '../../shared/listings/postedState';
import { runRecorded } from '../../shared/outbox/recorded';
import { releasePostingLock } from '../../shared/posting/lock';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { recordedAnswer } from '../../test/contract';
import type { FakeShell } from '../../test/fakeShell';
import { baseShell, renderApp, session } from '../../test/renderApp';
import { createListingActions } from './actions';

const ADDRESS = '4821 E Palo Verde Dr';
const mlsRow: Record<string, unknown> & { id: string; mls_number: string } = {
  ...recordedAnswer<{ id: string; mls_number: string }[]>('fetch_listings')[0]!,
  address: ADDRESS,
};
const posted = recordedAnswer<{ listing_id: string }>(
  'post_one_listing_via_extension',
  'posted with its marketplace address',
);

function shellOfProgram(): FakeShell {
  return baseShell()
    .on('fetch_listings', [mlsRow])
    .on('fetch_facebook_listings', [])
    .on('lookup_listing_agent_contacts', () => [
      recordedAnswer<unknown[]>('lookup_listing_agent_contacts')[1],
    ])
    .on('fetch_listing_detail', recordedAnswer('fetch_listing_detail'))
    .on('cancel_posting_via_extension', recordedAnswer('cancel_posting_via_extension', 'the extension stops'))
    .on('plugin:notification|is_permission_granted', false)
    .on('plugin:notification|request_permission', 'denied')
    .on('plugin:dialog|confirm', true)
    .on('post_one_listing_via_extension', posted)
    .on('delete_marketplace_listings', recordedAnswer('delete_marketplace_listings', 'deleted'));
}

const liveRowsOfListing = () => useListingsStore.getState().liveListings.filter((l) => l.address === ADDRESS);

async function postFromThePostingPage(shell: FakeShell) {
  await renderApp('/listings', { signedIn: true, shell });
  await waitFor(() => expect(useListingsStore.getState().mlsListings).toHaveLength(1));
  act(() => {
    window.history.pushState({ usr: { selectedIds: [mlsRow.id] }, key: 'post', idx: 1 }, '', '/posting');
    window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
  });
  await screen.findByRole('heading', { name: 'Post to Facebook' });
  fireEvent.click(screen.getByRole('radio', { name: 'Manual' }));
  fireEvent.click(screen.getByRole('button', { name: 'Post Now (~1 post(s))' }));
  await screen.findByRole('heading', { name: 'Posting Complete' });
  // The banner recorded the post, and the live list has been loaded again since.
  await waitFor(() => expect(localStorage.getItem('tq_live_listings')).toContain(ADDRESS));
  await waitFor(() => expect(shell.callsOf('fetch_facebook_listings').length).toBeGreaterThanOrEqual(2));
  await waitFor(() => expect(useListingsStore.getState().liveLoading).toBe(false));
}

// The Listings page's own delete, wired as the page wires it (its table is not drawn without a layout).
function listingActions() {
  return createListingActions({
    store: () => useListingsStore.getState(),
    storage: () => localStorage,
    session: () => ({ userId: String(session().user.id), accessToken: session().access_token }),
    confirm: (message, title) => confirmDialog(message, { title, kind: 'warning' }),
    toast: () => {},
    runRecorded,
    deleteMarketplaceListings: (params) => ipc_api.deleteMarketplaceListings(params),
    renewFacebookListing: (params) => ipc_api.renewFacebookListing(params),
    selfTest: async () => ({ ok: true, totalMs: 1 }),
    log: () => {},
    capture: () => {},
    setDeleting: () => {},
    setRenewing: () => {},
  });
}

beforeEach(() => {
  localStorage.clear();
  useListingsStore.setState({ mlsListings: [], liveListings: [], lastMlsFetch: null, lastLiveFetch: null });
  installSelfTest(async () => ({ ok: true, totalMs: 1 }));
  for (const level of ['info', 'warn', 'error', 'debug'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  installSelfTest(null);
  releasePostingLock();
});

describe('a listing just posted', () => {
  it('is one live row, linked to its MLS listing, with the marketplace id', async () => {
    await postFromThePostingPage(shellOfProgram());
    const rows = liveRowsOfListing();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({
      mls_id: mlsRow.id,
      mls_number: mlsRow.mls_number,
      facebook_id: posted.listing_id,
    });
  });

  it('shows as posted in All Listings', async () => {
    await postFromThePostingPage(shellOfProgram());
    const { mlsListings, liveListings } = useListingsStore.getState();
    // The rows of the All Listings tab: posted when they carry a posting time.
    const row = withPostedState(mlsListings, liveListings).find((l) => l.id === mlsRow.id);
    expect(row?.posted_at).toBe(liveRowsOfListing()[0]!.posted_at);
  });

  it('is deleted on the marketplace by its marketplace id', async () => {
    const shell = shellOfProgram();
    await postFromThePostingPage(shell);
    await listingActions().deleteListing(liveRowsOfListing()[0]!);
    const sent = shell.callsOf('delete_marketplace_listings')[0]?.args?.params as Record<string, unknown>;
    expect(sent?.listing_ids).toEqual([posted.listing_id]);
    const asked = shell.callsOf('plugin:dialog|confirm').map((c) => String(c.args?.message));
    expect(asked).toEqual([`Delete "${ADDRESS}" from Facebook Marketplace and the app?`]);
    expect(liveRowsOfListing()).toHaveLength(0);
  });
});
