import { defaultFilters, type CampaignFilters } from '../../shared/campaigns/campaign';
import {
  filterSummary,
  multiSelectOptions,
  nextRunText,
  parsePriceInput,
  photoCoverage,
  sessionDuration,
  timeOfDay,
  wizardBegun,
  defaultWizardValues,
} from './campaignText';

const f = (changes: Partial<CampaignFilters>) => ({ ...defaultFilters(), ...changes });

describe('campaign wording', () => {
  it.each<[Partial<CampaignFilters>, string]>([
    [{}, 'All listings'],
    [{ minBedrooms: 3, pool: 'yes' }, '3+ bed · Pool'],
    [{ minBathrooms: 2, minPrice: 500_000, maxPrice: 900_000 }, '2+ bath · $500K–$900K'],
    [{ minPrice: 750_000 }, '$750K'],
    [{ maxPrice: 1_250_000, brokerages: ['Desert Realty'] }, 'up to $1250K · Desert Realty'],
    [
      { brokerages: ['A', 'B'], pool: 'no', propertyTypes: ['House', 'Townhouse'] },
      '2 brokerages · House, Townhouse',
    ],
  ])('summarise %o as %s', (filters, text) => {
    expect(filterSummary(f(filters))).toBe(text);
  });

  it.each([
    [0, '12 AM'],
    [420, '7 AM'],
    [450, '7:30 AM'],
    [720, '12 PM'],
    [1320, '10 PM'],
    [1439, '11:59 PM'],
  ])('write %i minutes as %s', (minutes, text) => {
    expect(timeOfDay(minutes)).toBe(text);
  });

  it('read typed prices as thousands', () => {
    expect(parsePriceInput('750')).toBe(750_000);
    expect(parsePriceInput('$75K0')).toBe(750_000);
    expect(parsePriceInput('')).toBeNull();
    expect(parsePriceInput('0')).toBeNull();
  });

  it('say when the next run comes', () => {
    const now = new Date(2026, 5, 19, 12, 0);
    const at = (d: number, h: number, m = 0) => new Date(2026, 5, d, h, m).toISOString();
    expect(nextRunText(at(19, 11), now)).toBe('soon');
    expect(nextRunText(at(19, 12, 20), now)).toBe('in ~20 min');
    expect(nextRunText(at(19, 22), now)).toBe('in ~10 hr');
    expect(nextRunText(at(20, 22), now)).toBe('tomorrow at 10:00 PM');
    expect(nextRunText(at(22, 9), now)).toBe('Mon, Jun 22 at 9:00 AM');
  });

  it('estimate session length and photo rounds', () => {
    expect(sessionDuration(10, 7)).toBe('1.4 hrs');
    expect(sessionDuration(3, 7)).toBe('18 min');
    const photos = (n: number) => ({ photo_urls: Array.from({ length: n }, (_, i) => `p${i}`) });
    expect(photoCoverage([photos(20), photos(31), { photo_urls: [] }], 10)).toEqual({
      avgPhotos: 26,
      avgRounds: 2,
    });
    expect(photoCoverage([photos(4)], 10)).toEqual({ avgPhotos: 4, avgRounds: 1 });
    expect(photoCoverage([{}], 10)).toEqual({ avgPhotos: 0, avgRounds: 0 });
  });

  it('count multi-select options over the other filters, most common first', () => {
    const rows = [
      { city: 'Mesa', brokerage: 'A', bedrooms: 3 },
      { city: 'Tempe', brokerage: 'A', bedrooms: 3 },
      { city: 'Tempe', brokerage: 'B', bedrooms: 3 },
      { city: 'Tempe', brokerage: 'B', bedrooms: 1 },
    ];
    const filters = f({ cities: ['Mesa'], minBedrooms: 2 });
    expect(multiSelectOptions(rows, filters, 'cities')).toEqual([
      { value: 'Tempe', count: 2 },
      { value: 'Mesa', count: 1 },
    ]);
    expect(multiSelectOptions(rows, filters, 'brokerages')).toEqual([{ value: 'A', count: 1 }]);
  });

  it('treat a wizard as begun once anything differs from a fresh one', () => {
    const d = defaultWizardValues();
    expect(wizardBegun(d)).toBe(false);
    expect(wizardBegun({ ...d, name: '  ' })).toBe(false);
    expect(wizardBegun({ ...d, cadence: 'weekdays' })).toBe(true);
    expect(wizardBegun({ ...d, endHour: 400 })).toBe(true);
    expect(wizardBegun({ ...d, filters: f({ pool: 'yes' }) })).toBe(true);
    expect(wizardBegun({ ...d, postingSettings: { ...d.postingSettings, photosPerPost: 9 } })).toBe(true);
  });
});
