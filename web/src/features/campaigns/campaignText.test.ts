import { defaultFilters, type CampaignFilters } from '../../shared/campaigns/campaign';
import {
  buildCampaign,
  defaultWizardValues,
  multiSelectOptions,
  parsePriceInput,
  photoCoverage,
  sessionDuration,
  wizardBegun,
} from './campaignText';

const f = (changes: Partial<CampaignFilters>) => ({ ...defaultFilters(), ...changes });

describe('campaign wording', () => {
  it('read typed prices as thousands', () => {
    expect(parsePriceInput('750')).toBe(750_000);
    expect(parsePriceInput('$75K0')).toBe(750_000);
    expect(parsePriceInput('')).toBeNull();
    expect(parsePriceInput('0')).toBeNull();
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

  it('build the saved campaign, keeping what an edit does not touch', () => {
    const v = { ...defaultWizardValues(), name: ' Nights ', cadence: 'custom' as const, customDays: [0, 6] };
    const fresh = buildCampaign(
      v,
      { activate: false, bothTicked: true, otherBrokerages: true, id: 'n' },
      'T0',
    );
    expect(fresh).toMatchObject({
      id: 'n',
      name: 'Nights',
      status: 'draft',
      customDays: [0, 6],
      brokerageAcknowledged: true,
      legalAcceptedAt: 'T0',
      totalPostsMade: 0,
    });
    const edited = buildCampaign(
      { ...v, cadence: 'daily' },
      {
        activate: true,
        editing: { ...fresh, totalPostsMade: 9 },
        bothTicked: false,
        otherBrokerages: true,
        id: 'x',
      },
      'T1',
    );
    expect(edited).toMatchObject({
      id: 'n',
      status: 'active',
      totalPostsMade: 9,
      createdAt: 'T0',
      updatedAt: 'T1',
    });
    expect(edited.customDays).toBeUndefined();
    expect(edited.brokerageAcknowledged).toBe(true);
    expect(
      buildCampaign(v, { activate: true, bothTicked: true, otherBrokerages: false, id: 'n' })
        .brokerageAcknowledged,
    ).toBe(false);
  });
});
