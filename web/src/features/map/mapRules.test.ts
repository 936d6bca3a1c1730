import { describe, expect, it } from 'vitest';

import {
  brokerageOptions,
  clusterStyle,
  digitsOnly,
  haversineMetres,
  idsInShapes,
  listingDetails,
  mapPosition,
  markerFill,
  NO_FILTERS,
  passesFilters,
  readStoredFilters,
  shortPrice,
  writeStoredFilters,
  type MapFilters,
  type Shape,
} from './mapRules';
import type { PermissionState } from '../../shared/permissions/permissionStatus';

describe('which listings reach the map', () => {
  it.each([
    [{ geo_lat: 33.4, geo_lon: -112 }, true],
    [{ geo_lat: '33.4', geo_lon: '-112' }, true],
    [{ geo_lat: 0, geo_lon: 0 }, false],
    [{ geo_lat: null, geo_lon: -112 }, false],
    [{ geo_lat: 33.4, geo_lon: -112, city: 'OUTSIDE AREA' }, false],
    [{ geo_lat: 33.4, geo_lon: -112, city: 'Outside of Mesa' }, false],
    [{ geo_lat: 31.1, geo_lon: -112 }, false],
    [{ geo_lat: 37.2, geo_lon: -112 }, false],
    [{ geo_lat: 33.4, geo_lon: -115.1 }, false],
    [{ geo_lat: 33.4, geo_lon: -108.8 }, false],
  ])('%j on the map: %s', (listing, shown) => expect(mapPosition(listing) !== null).toBe(shown));
});

describe('shapes', () => {
  const at = (id: string, lat: number, lng: number) => ({ id, geo_lat: lat, geo_lon: lng });
  const listings = [
    at('a', 33.5, -112.0),
    at('b', 33.6, -111.8),
    at('c', 33.3, -112.3),
    at('n', 33.45, -111.8),
    at('z', 0, 0),
  ];

  it.each<[string, Shape, string[]]>([
    [
      'rectangle',
      {
        type: 'rectangle',
        bounds: [
          [33.4, -112.1],
          [33.7, -111.7],
        ],
      },
      ['a', 'b', 'n'],
    ],
    ['circle of 2 km', { type: 'circle', center: [33.5, -112.0], radius: 2_000 }, ['a']],
    [
      'triangle',
      {
        type: 'polygon',
        points: [
          [33.2, -112.4],
          [33.55, -112.05],
          [33.2, -111.9],
        ],
      },
      ['c'],
    ],
    [
      'concave polygon with a notch',
      {
        type: 'polygon',
        points: [
          [33.4, -112.1],
          [33.7, -112.1],
          [33.7, -111.7],
          [33.55, -111.7],
          [33.55, -111.9],
          [33.4, -111.9],
        ],
      },
      ['a', 'b'],
    ],
  ])('a %s holds the listings expected (%#)', (_, shape, ids) =>
    expect(idsInShapes(listings, [shape])).toEqual(ids),
  );

  it('takes the union of shapes and nothing without one', () => {
    const shapes: Shape[] = [
      { type: 'circle', center: [33.5, -112.0], radius: 500 },
      { type: 'circle', center: [33.3, -112.3], radius: 500 },
    ];
    expect(idsInShapes(listings, shapes)).toEqual(['a', 'c']);
    expect(idsInShapes(listings, [])).toEqual([]);
  });

  it('measures great-circle distance in metres', () => {
    expect(haversineMetres([33.45, -112.07], [33.45, -112.07])).toBe(0);
    // One degree of latitude is about 111.2 km.
    expect(haversineMetres([33, -112], [34, -112])).toBeCloseTo(111_195, -2);
  });
});

describe('dots and clusters', () => {
  it.each([
    [{}, false, '#0062e3'],
    [{ posted_at: '2026-01-01' }, false, '#22c55e'],
    [{ status: 'Expired' }, false, '#9ca3af'],
    [{ posted_at: '2026-01-01' }, true, '#f59e0b'],
  ])('%j (selected %s) is %s', (l, selected, fill) => expect(markerFill(l, selected)).toBe(fill));

  it.each([
    [5, 5, '#22c55e', 36],
    [8, 10, '#16a34a', 42],
    [7, 10, '#0891b2', 42],
    [3, 10, '#0062e3', 42],
    [0, 150, '#0062e3', 48],
  ])('%i of %i posted: %s, %i px', (posted, total, core, size) => {
    expect(clusterStyle(posted, total)).toMatchObject({ core, size, coreSize: size - 10 });
  });

  it('counts in 11 px from 100 markers', () => {
    expect(clusterStyle(0, 99).fontSize).toBe(12);
    expect(clusterStyle(0, 100).fontSize).toBe(11);
  });

  it.each([
    [{ bedrooms: 3, bathrooms: 2, sqft: 1850 }, '3 bd | 2 ba | 1,850 sqft'],
    [{ bedrooms: 3, sqft: 0 }, '3 bd'],
    [{}, 'No details'],
  ])('%j reads %s', (l, text) => expect(listingDetails(l)).toBe(text));

  it.each([
    [1_250_000, '$1.3M'],
    [465_000, '$465K'],
    [999, '$999'],
  ])('%i in short form is %s', (p, text) => expect(shortPrice(p)).toBe(text));
});

describe('filters', () => {
  const f = (over: Partial<MapFilters>) => ({ ...NO_FILTERS, ...over });
  const listing = {
    id: 'L1',
    bedrooms: 3,
    bathrooms: 2,
    list_price: 450_000,
    property_type: 'House',
    brokerage: 'Desert Realty',
    pool_private: true,
    listing_category: 'Residential  Sale',
    listing_agent_email: 'x@y.test',
  };
  const state = (s: PermissionState) => () => s;

  it.each<[Partial<MapFilters>, PermissionState, boolean]>([
    [{ filterBeds: '3', filterBaths: '2' }, 'none', true],
    [{ filterBeds: '4' }, 'none', false],
    [{ filterMinPrice: '450000', filterMaxPrice: '450000' }, 'none', true],
    [{ filterMaxPrice: '449999' }, 'none', false],
    [{ filterType: 'Townhouse' }, 'none', false],
    [{ filterStatus: 'unposted' }, 'none', true],
    [{ filterStatus: 'posted' }, 'none', false],
    [{ filterBrokerage: 'DESERT REALTY' }, 'none', true],
    [{ filterPool: 'no' }, 'none', false],
    [{ filterCategory: 'residential_sale' }, 'none', true],
    [{ filterPermission: 'postable' }, 'approved', true],
    [{ filterPermission: 'postable' }, 'pending', false],
    [{ filterPermission: 'requestable' }, 'no_response', true],
    [{ filterPermission: 'requestable' }, 'draft', false],
    [{ filterPermission: 'needs_attestation' }, 'needs_attestation', true],
  ])('%j with state %s passes: %s', (filters, s, passes) => {
    expect(passesFilters(listing, f(filters), state(s))).toBe(passes);
  });

  it('needs an agent e-mail to be requestable', () => {
    expect(
      passesFilters(
        { ...listing, listing_agent_email: '' },
        f({ filterPermission: 'requestable' }),
        state('none'),
      ),
    ).toBe(false);
  });

  it('groups brokerages by spelling-blind name, largest first, then by name', () => {
    const rows = ['Zeta Homes', ' zeta homes ', 'Acme', 'Beta', 'ACME', 'beta', 'Zeta Homes', ''].map(
      (brokerage) => ({ brokerage }),
    );
    expect(brokerageOptions(rows).map((o) => o.label)).toEqual(['Zeta Homes (3)', 'Acme (2)', 'Beta (2)']);
  });

  it('keeps digits only in the price fields', () => expect(digitsOnly('12a3')).toBe('123'));

  it('stores filters only while one is set', () => {
    writeStoredFilters(f({ filterPermission: 'own' }));
    expect(readStoredFilters()).toEqual(f({ filterPermission: 'own' }));
    writeStoredFilters(NO_FILTERS);
    expect(localStorage.getItem('tq_map_filters')).toBeNull();
  });
});
