import { describe, expect, it } from 'vitest';

import { normalizeBrokerage, sameBrokerage } from '../permissions/brokerage';
import {
  brokerageDisplayName,
  dedupeListings,
  listingCategoryOf,
  normalizeMlsRow,
  simplifyPropertyType,
} from './normalize';

describe('MLS row normalisation', () => {
  it.each([
    ['HOMESMART Elite (hsmt01)', 'HomeSmart'],
    ['homesmart', 'HomeSmart'],
    ["Russ Lyon Sotheby's International", "Sotheby's International Realty"],
    ['My Home Group (MHG2)', 'My Home Group'],
    ['  Keller Williams Arizona Realty ', 'Keller Williams'],
    ['REMAX Fine Properties', 'RE/MAX'],
    ['Re/Max Desert', 'RE/MAX'],
    ['Realty ONE Group Mountain', 'Realty ONE Group'],
    ['Desert Realty', 'Desert Realty'],
  ])('shows brokerage %j as %j', (raw, shown) => {
    expect(brokerageDisplayName(raw)).toBe(shown);
  });

  it.each([
    [undefined, 'House'],
    [null, 'House'],
    ['townhome', 'Townhouse'],
    [' TownHouse ', 'Townhouse'],
    ['Condominium', 'Apartment'],
    ['multi-family', 'Apartment'],
    ['Single Family Residence', 'House'],
  ])('simplifies property type %j to %j', (raw, shown) => {
    expect(simplifyPropertyType(raw)).toBe(shown);
  });

  it('turns a monthly-priced sale into a lease and leaves other categories', () => {
    expect(listingCategoryOf('Residential Sale', 'monthly')).toBe('Residential Lease');
    expect(listingCategoryOf('Residential Sale', 'total')).toBe('Residential Sale');
    expect(listingCategoryOf('Commercial', 'monthly')).toBe('Commercial');
  });

  it('normalises a whole row and keeps its other fields', () => {
    const row = normalizeMlsRow({
      id: 'a',
      brokerage: 'homesmart (X1)',
      property_type: 'townhome',
      listing_category: 'Residential Sale',
      price_type: 'monthly',
      city: 'Mesa',
    });
    expect(row).toMatchObject({
      id: 'a',
      brokerage: 'HomeSmart',
      property_type: 'Townhouse',
      listing_category: 'Residential Lease',
      city: 'Mesa',
    });
  });
});

describe('dedupeListings', () => {
  const at = (id: string, list_date: string | undefined, list_price: number, extra = {}) => ({
    id,
    address: '12 Palm St',
    city: 'Mesa',
    state: 'AZ',
    zip_code: '85201',
    list_date,
    list_price,
    ...extra,
  });

  it('keeps the later listing of one address, then the dearer on the same date', () => {
    const older = at('old', '2026-01-01', 900_000);
    const newer = at('new', '2026-03-01', 400_000, { address: ' 12 PALM ST ' });
    expect(dedupeListings([older, newer]).map((r) => r.id)).toEqual(['new']);
    const cheap = at('cheap', '2026-03-01', 400_000);
    const dear = at('dear', '2026-03-01', 450_000);
    expect(dedupeListings([dear, cheap]).map((r) => r.id)).toEqual(['dear']);
    expect(
      dedupeListings([at('undated', undefined, 1), at('dated', '2020-01-01', 0)]).map((r) => r.id),
    ).toEqual(['dated']);
  });

  it('keeps the position of the first row of each key', () => {
    const rows = [
      at('a1', '2026-01-01', 1),
      { id: 'b', address: '9 Oak', city: 'Mesa', state: 'AZ', zip_code: '85201' },
      at('a2', '2026-02-01', 1),
    ];
    expect(dedupeListings(rows).map((r) => r.id)).toEqual(['a2', 'b']);
  });

  it('falls back to coordinates, then the MLS number, when no address part is given', () => {
    const rows = [
      { id: 'g1', geo_lat: 33.4, geo_lon: -111.9 },
      { id: 'g2', geo_lat: 33.4, geo_lon: -111.9 },
      { id: 'm1', mls_number: '100' },
      { id: 'm2', mls_number: '101' },
      { id: 'i1' },
      { id: 'i2' },
    ];
    expect(dedupeListings(rows).map((r) => r.id)).toEqual(['g1', 'm1', 'm2', 'i1', 'i2']);
  });
});

describe('normalizeBrokerage', () => {
  it('gives one key to spellings of one brokerage and another to a longer name', () => {
    const keys = ['Desert Sun Realty, LLC', 'desert sun realty (DSR01)', 'DESERT  SUN  REALTY inc.'].map(
      normalizeBrokerage,
    );
    expect(keys).toEqual(['desert sun realty', 'desert sun realty', 'desert sun realty']);
    expect(normalizeBrokerage('Desert Sun Realty Group')).not.toBe('desert sun realty');
    expect(normalizeBrokerage(undefined)).toBe('');
  });

  it('compares only given, non-empty keys', () => {
    expect(sameBrokerage('Acme Realty LLC', 'acme realty')).toBe(true);
    expect(sameBrokerage('', '')).toBe(false);
    expect(sameBrokerage('Acme', null)).toBe(false);
  });
});
