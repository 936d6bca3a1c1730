import { listingBrokerageFor } from './listingBrokerage';

const LISTINGS = [
  { id: '1', address: '12 Elm St', city: 'Mesa', mls_number: 'M77', brokerage: 'Cactus Homes' },
  { id: '2', address: '9 Oak Ave', city: 'Tempe', listing_brokerage: 'Saguaro Realty' },
  { id: '3', address: '4 Pine Rd', city: 'Mesa', brokerage: '  ' },
];

describe('listingBrokerageFor', () => {
  it.each([
    ['the MLS number', { mlsId: 'm77', address: 'somewhere else' }, 'Cactus Homes'],
    ['the street', { address: '12 ELM ST' }, 'Cactus Homes'],
    ['street, city and state', { address: '12 Elm St, Mesa, AZ 85201' }, 'Cactus Homes'],
    ['the listing_brokerage column', { address: '9 Oak Ave, Tempe' }, 'Saguaro Realty'],
    ['a listing that names no brokerage', { address: '4 Pine Rd' }, 'Desert Realty'],
    ['a street in another city', { address: '12 Elm St, Tempe' }, 'Desert Realty'],
    ['no listing at all', { address: '1 Nowhere Ln' }, 'Desert Realty'],
    ['nothing to go by', {}, 'Desert Realty'],
  ])('finds the listing by %s', (_case, ref, brokerage) => {
    expect(listingBrokerageFor(LISTINGS, ref, 'Desert Realty')).toBe(brokerage);
  });
});
