import { describe, expect, it } from 'vitest';

import type { PermissionState } from '../../shared/permissions/permissionStatus';
import {
  ageText,
  applyFilters,
  brokerageOptions,
  DEFAULT_FILTERS,
  distinctValues,
  exportCsv,
  exportFileName,
  filtersChanged,
  hasRealMarketplaceId,
  listingHealth,
  marketplaceId,
  msUntilAgeChanges,
  type FilterContext,
  type ListingFilters,
} from './filters';
import { splitCsvRows } from '../../shared/permissions/permissionsCsv';

const rows = [
  {
    id: '1',
    address: '10 Palm Ln',
    city: 'Mesa',
    state: 'AZ',
    brokerage: 'HomeSmart',
    listing_category: 'Residential Sale',
    property_type: 'House',
    bedrooms: 3,
    bathrooms: 2,
    list_price: 400_000,
    mls_number: 'M-1',
    listing_agent: 'Jane Doe',
  },
  {
    id: '2',
    address: '22 Oak Ave',
    city: 'Tempe',
    state: 'AZ',
    brokerage: ' homesmart ',
    listing_category: 'Residential  Lease',
    property_type: 'Apartment',
    bedrooms: 1,
    bathrooms: 1,
    list_price: 1_800,
    listing_ref_id: 'REF-22',
    listing_agent_email: 'a@b.test',
  },
  {
    id: '3',
    address: '3 Pine Ct',
    city: 'Reno',
    state: 'NV',
    brokerage: 'Keller Williams',
    listing_category: 'Residential Sale',
    property_type: 'Townhouse',
    bedrooms: 4,
    bathrooms: 3,
  },
];

const permissions: Record<string, PermissionState> = { '1': 'own', '2': 'none', '3': 'approved' };
const context = (over: Partial<FilterContext> = {}): FilterContext => ({
  tab: 'mls',
  favorites: new Set(),
  permissionOf: (l) => permissions[String(l.id)]!,
  ...over,
});
const ids = (filters: Partial<ListingFilters>, ctx = context()) =>
  applyFilters(rows, { ...DEFAULT_FILTERS, ...filters }, ctx).map((r) => r.id);

describe('applyFilters', () => {
  it.each<[string, Partial<ListingFilters>, string[]]>([
    ['search in the address, any case', { search: 'PALM' }, ['1']],
    ['search in the ref #', { search: 'ref-22' }, ['2']],
    ['search in the agent', { search: 'jane' }, ['1']],
    ['brokerage by trimmed lower-case name', { brokerage: 'homesmart' }, ['1', '2']],
    ['state', { state: 'NV' }, ['3']],
    ['city', { city: 'Tempe' }, ['2']],
    ['category with white space as underscore', { category: 'residential_lease' }, ['2']],
    ['type', { property_type: 'Townhouse' }, ['3']],
    ['beds at least', { beds: '3' }, ['1', '3']],
    ['baths at least', { baths: '3' }, ['3']],
    ['min price, missing price as 0', { min_price: '1' }, ['1', '2']],
    ['max price', { max_price: '2000' }, ['2', '3']],
    ['an unparsable price does not filter', { min_price: 'abc', max_price: '12k' }, ['1', '2', '3']],
    ['postable = own + approved', { permission: 'postable' }, ['1', '3']],
    ['requestable needs an agent e-mail', { permission: 'requestable' }, ['2']],
    ['hide linked is ignored on the MLS tab', { hideMlsLinked: true }, ['1', '2', '3']],
  ])('filters by %s', (_name, filters, expected) => {
    expect(ids(filters)).toEqual(expected);
  });

  it('hides MLS-linked rows on the live tab and keeps favourites only when asked', () => {
    expect(ids({ hideMlsLinked: true }, context({ tab: 'live' }))).toEqual(['2', '3']);
    expect(ids({ favoritesOnly: true }, context({ favorites: new Set(['3']) }))).toEqual(['3']);
  });

  it('counts as changed only when the record differs from the default', () => {
    expect(filtersChanged({ ...DEFAULT_FILTERS })).toBe(false);
    expect(filtersChanged({ ...DEFAULT_FILTERS, beds: '2' })).toBe(true);
  });
});

describe('filter options', () => {
  it('groups brokerages under the commonest spelling, by count then name', () => {
    const list = [
      { brokerage: 'Zeta' },
      { brokerage: 'HomeSmart' },
      { brokerage: 'homesmart ' },
      { brokerage: 'HomeSmart' },
      { brokerage: 'Alpha' },
      { brokerage: '' },
    ];
    expect(brokerageOptions(list)).toEqual([
      { value: 'homesmart', label: 'HomeSmart', count: 3 },
      { value: 'alpha', label: 'Alpha', count: 1 },
      { value: 'zeta', label: 'Zeta', count: 1 },
    ]);
  });

  it('shrinks with the filters: choosing a state leaves its cities', () => {
    const filtered = applyFilters(rows, { ...DEFAULT_FILTERS, state: 'AZ' }, context());
    expect(distinctValues(filtered, 'city')).toEqual(['Mesa', 'Tempe']);
    expect(distinctValues(rows, 'state')).toEqual(['AZ', 'NV']);
  });
});

describe('row facts', () => {
  it.each([
    [{ facebook_id: '123' }, '123', true],
    [{ id: 'fb-456' }, '456', true],
    [{ id: 'fb-local-1' }, 'local-1', false],
    [{ facebook_id: '', id: '789' }, '789', true],
    [{ id: 'abc' }, 'abc', false],
  ])('marketplace id of %j is %j (real: %s)', (listing, id, real) => {
    expect(marketplaceId(listing)).toBe(id);
    expect(hasRealMarketplaceId(listing)).toBe(real);
  });

  const now = Date.parse('2026-06-30T12:00:00Z');
  const daysAgo = (d: number) => new Date(now - d * 86_400_000 - 1000).toISOString();
  it.each([
    [0, 'Fresh', '#22c55e'],
    [7, 'Fresh', '#22c55e'],
    [8, 'Good', '#3b82f6'],
    [15, 'Aging', '#f59e0b'],
    [22, 'Stale', '#f97316'],
    [29, 'Expiring', '#ea580c'],
  ])('health after %i days is %s', (days, label, colour) => {
    expect(listingHealth(daysAgo(days), now)).toEqual({ days, label, colour });
  });

  it.each([
    ['a second', 1_000],
    ['a minute', 60_000],
  ])('a post stamped %s after the clock was read is fresh of today', (_, ahead) => {
    const stamped = new Date(now + ahead).toISOString();
    expect(listingHealth(stamped, now)).toEqual({ days: 0, label: 'Fresh', colour: '#22c55e' });
  });

  it.each([
    [null, '--'],
    [59, '59s'],
    [60, '1m'],
    [3599, '59m'],
    [7300, '2h'],
  ])('age of a fetch %s seconds ago reads %s', (seconds, text) => {
    const last = seconds === null ? null : new Date(now - seconds * 1000).toISOString();
    expect(ageText(last, now)).toBe(text);
  });

  it.each([
    ['no fetch', null, null],
    ['an unreadable fetch', 'yesterday-ish', null],
    ['a fetch 0.2 s ahead of the clock', -200, 1_200],
    ['a fetch 0.4 s ago', 400, 600],
    ['a fetch 59.5 s ago', 59_500, 500],
    ['a fetch a minute ago', 60_000, 60_000],
    ['a fetch 61.5 s ago', 61_500, 58_500],
    ['a fetch 59 min 59.9 s ago', 3_599_900, 100],
    ['a fetch 2 h 1 min ago', 7_260_000, 3_540_000],
  ])('the age of %s next reads differently in %s ms', (_, ago, wait) => {
    const last = typeof ago === 'number' ? new Date(now - ago).toISOString() : ago;
    expect(msUntilAgeChanges(last, now)).toBe(wait);
    if (wait === null) return;
    expect(ageText(last, now + wait - 1)).toBe(ageText(last, now));
    expect(ageText(last, now + wait)).not.toBe(ageText(last, now));
  });
});

describe('CSV export', () => {
  it('writes the header and quoted cells, inner quotes doubled and missing values empty', () => {
    const csv = exportCsv([
      { mls_number: 'M1', address: '1 "Big" House, Lot 2', city: 'Mesa', list_price: 5, bedrooms: 3 },
    ]);
    expect(csv).toBe(
      'Listing ID,Address,City,State,Zip,Price,Beds,Baths,Type,Status\n' +
        '"M1","1 ""Big"" House, Lot 2","Mesa","","","5","3","","",""',
    );
    expect(exportFileName(new Date('2026-07-04T23:30:00-05:00'))).toBe('listings-export-2026-07-05.csv');
  });

  // How a spreadsheet shows a cell, and how a reader that knows the text mark reads it back.
  const shown = (cell: string) => (/^[=+\-@\t\r]/.test(cell) ? 'runs as a formula' : 'text');
  const readBack = (cell: string) => (/^'+[=+\-@\t\r]/.test(cell) ? cell.slice(1) : cell);

  it.each([
    ['=HYPERLINK("http://evil.test","Click")', `"'=HYPERLINK(""http://evil.test"",""Click"")"`],
    ['+1-555-0100', `"'+1-555-0100"`],
    ['-2+3', `"'-2+3"`],
    ['@SUM(A1:A9)', `"'@SUM(A1:A9)"`],
    ['\t=1+1', `"'\t=1+1"`],
    ['\r=1+1', `"'\r=1+1"`],
    ["'=already marked", `"''=already marked"`],
    ["'plain apostrophe", `"'plain apostrophe"`],
    ['12 Elm St', '"12 Elm St"'],
    [' =leading space', '" =leading space"'],
  ])('writes %j so a spreadsheet shows text and a reader gets it back', (value, cell) => {
    const csv = exportCsv([{ address: value, list_price: -5 }]);
    const row = splitCsvRows(csv)[1]!;
    expect(csv.split('\n').slice(1).join('\n')).toBe(`"",${cell},"","","","-5","","","",""`);
    expect(shown(row[1]!)).toBe('text');
    expect(readBack(row[1]!)).toBe(value);
    // A number is never a formula, a negative one included.
    expect(row[5]).toBe('-5');
  });
});
