import { defaultFilters, type CampaignFilters } from './campaign';
import { averageRound, filterSummary, nextRunText, timeOfDay } from './campaignSummary';

const f = (changes: Partial<CampaignFilters>) => ({ ...defaultFilters(), ...changes });

describe('campaign card wording', () => {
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

  it('say when the next run comes', () => {
    const now = new Date(2026, 5, 19, 12, 0);
    const at = (d: number, h: number, m = 0) => new Date(2026, 5, d, h, m).toISOString();
    expect(nextRunText(at(19, 11), now)).toBe('soon');
    expect(nextRunText(at(19, 12, 20), now)).toBe('in ~20 min');
    expect(nextRunText(at(19, 22), now)).toBe('in ~10 hr');
    expect(nextRunText(at(20, 22), now)).toBe('tomorrow at 10:00 PM');
    expect(nextRunText(at(22, 9), now)).toBe('Mon, Jun 22 at 9:00 AM');
  });

  it('average the photo rounds', () => {
    expect(averageRound({})).toBeNull();
    expect(averageRound({ a: 1, b: 2 })).toBe(2);
  });
});
