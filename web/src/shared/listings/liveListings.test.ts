import { beforeEach, describe, expect, it } from 'vitest';

import { loadLiveListings } from './liveListings';

const mls = [
  {
    id: 'mls-row-1',
    mls_number: 'M1',
    address: '1 Cactus Rd',
    city: 'Mesa',
    state: 'AZ',
    zip_code: '85201',
    list_price: 500_000,
    brokerage: 'HomeSmart',
    listing_ref_id: 'REF-M1',
    photo_urls: ['https://photos.backend.test/1.jpg'],
  },
];

function storeLocal(records: unknown[]): void {
  localStorage.setItem('tq_live_listings', JSON.stringify(records));
}

beforeEach(() => localStorage.clear());

describe('loadLiveListings', () => {
  it('turns local posting records into live records and counts shared MLS ids', async () => {
    storeLocal([
      { id: 'fb-111', mls_id: 'X', address: 'A', city: 'Mesa', zip_code: '1', posted_at: '2026-01-01' },
      { id: 'fb-222', mls_id: 'X', address: 'B', city: 'Mesa', zip_code: '1', facebook_post_id: 333 },
    ]);
    const { listings, fbFetchFailed } = await loadLiveListings({
      fetchFacebookListings: async () => [],
      mlsListings: [],
    });
    expect(fbFetchFailed).toBe(false);
    expect(listings).toEqual([
      expect.objectContaining({
        id: 'fb-111',
        status: 'Posted',
        list_date: '2026-01-01',
        duplicate_count: 2,
        facebook_id: '111',
        brokerage: '',
        listing_agent: '',
        listing_ref_id: '',
      }),
      expect.objectContaining({ id: 'fb-222', facebook_id: '333', duplicate_count: 2 }),
    ]);
  });

  it('maps backend rows, skipping addresses that a local record already has', async () => {
    storeLocal([{ id: 'fb-1', address: 'Same St', city: 'Mesa', zip_code: '1' }]);
    const { listings } = await loadLiveListings({
      fetchFacebookListings: async () => [
        { id: 'r1', facebook_post_id: '900', address: 'same st', price: '1' },
        {
          facebook_post_id: '901',
          title: 'Other Ave',
          price: '425000',
          beds: 3,
          baths: 2,
          created_at: '2026-02-01',
          synced_at: 7,
          status: null,
          listing_ref_id: 'R9',
        },
      ],
      mlsListings: [],
    });
    expect(listings).toHaveLength(2);
    expect(listings[1]).toMatchObject({
      id: '901',
      address: 'Other Ave',
      list_price: 425_000,
      bedrooms: 3,
      bathrooms: 2,
      status: 'active',
      list_date: '2026-02-01',
      posted_at: '2026-02-01',
      facebook_id: '901',
      listing_ref_id: 'R9',
      photo_urls: [],
      _missingPostData: true,
    });
  });

  it('takes the marketplace id the backend has for the same address and corrects the stored record', async () => {
    storeLocal([{ id: 'local-abc', address: '5 Elm St', city: 'Mesa', zip_code: '1' }]);
    const { listings } = await loadLiveListings({
      fetchFacebookListings: async () => [{ id: 'x', facebook_post_id: '777', address: '5 ELM ST' }],
      mlsListings: [],
    });
    expect(listings[0]!.facebook_id).toBe('777');
    expect(JSON.parse(localStorage.getItem('tq_live_listings')!)[0].facebook_post_id).toBe('777');
  });

  it('overlays the MLS listing on a record with its MLS number', async () => {
    storeLocal([
      { id: 'fb-5', mls_id: 'M1', address: '1 Cactus Rd', posted_at: '2026-03-01', post_number: 2 },
    ]);
    const { listings } = await loadLiveListings({ fetchFacebookListings: async () => [], mlsListings: mls });
    expect(listings[0]).toMatchObject({
      id: 'fb-5',
      mls_id: 'M1',
      facebook_id: '5',
      posted_at: '2026-03-01',
      post_number: 2,
      status: 'Posted',
      list_price: 500_000,
      listing_ref_id: 'REF-M1',
      city: 'Mesa',
      brokerage: 'HomeSmart',
      photo_urls: mls[0]!.photo_urls,
    });
    expect(listings[0]!._missingPostData).toBeUndefined();
  });

  it('never returns a dismissed id, local or from the backend', async () => {
    storeLocal([{ id: 'fb-1', address: 'A' }]);
    localStorage.setItem('tq_dismissed_listings', JSON.stringify(['fb-1', 'b-2']));
    const { listings } = await loadLiveListings({
      fetchFacebookListings: async () => [
        { id: 'b-2', address: 'B' },
        { id: 'b-3', address: 'C' },
      ],
      mlsListings: [],
    });
    expect(listings.map((l) => l.id)).toEqual(['b-3']);
  });

  it('reports a failed backend read and still answers the local records', async () => {
    storeLocal([{ id: 'fb-1', address: 'A' }, 'junk']);
    localStorage.setItem('tq_dismissed_listings', '{broken');
    const { listings, fbFetchFailed } = await loadLiveListings({
      fetchFacebookListings: () => Promise.reject('Failed to fetch Facebook listings: 500'),
      mlsListings: [],
    });
    expect(fbFetchFailed).toBe(true);
    expect(listings.map((l) => l.id)).toEqual(['fb-1']);
  });
});
