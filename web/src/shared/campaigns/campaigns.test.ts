import type { ListingRecord } from '../listings/types';
import { defaultFilters, type CampaignFilters, type PostingCampaign } from './campaign';
import { campaignRecord } from '../../test/campaigns';
import { useCampaignStore } from './campaignStore';
import { selectEligibleListings } from './eligibility';
import {
  autoPauseFor,
  campaignSpacing,
  inCampaignWindow,
  nextCampaignRun,
  PAUSE_REASONS,
  windowMinutes,
} from './timing';

const listing = (id: string, extra: ListingRecord = {}): ListingRecord => ({
  id,
  bedrooms: 3,
  bathrooms: 2,
  list_price: 500_000,
  sqft: 1800,
  brokerage: 'Desert Realty',
  property_type: 'House',
  city: 'Mesa',
  zip_code: '85201',
  pool_private: false,
  ...extra,
});

const filters = (f: Partial<CampaignFilters>): CampaignFilters => ({ ...defaultFilters(), ...f });

describe('selectEligibleListings', () => {
  const mesa = listing('a');
  it.each<[string, ListingRecord, Partial<CampaignFilters>, boolean]>([
    ['no filters', mesa, {}, true],
    ['too few bedrooms', mesa, { minBedrooms: 4 }, false],
    ['exactly the minimum bedrooms', mesa, { minBedrooms: 3 }, true],
    ['missing bedrooms against a minimum', listing('b', { bedrooms: undefined }), { minBedrooms: 1 }, false],
    ['too few bathrooms', mesa, { minBathrooms: 3 }, false],
    ['price under the minimum', mesa, { minPrice: 600_000 }, false],
    ['price over the maximum', mesa, { maxPrice: 400_000 }, false],
    ['price on both bounds', mesa, { minPrice: 500_000, maxPrice: 500_000 }, true],
    ['area under the minimum', mesa, { minSqft: 2000 }, false],
    ['area over the maximum', mesa, { maxSqft: 1500 }, false],
    ['brokerage not chosen', mesa, { brokerages: ['Other Homes'] }, false],
    ['brokerage chosen', mesa, { brokerages: ['Desert Realty'] }, true],
    ['no brokerage against a list', listing('b', { brokerage: undefined }), { brokerages: ['X'] }, false],
    ['property type not chosen', mesa, { propertyTypes: ['Apartment'] }, false],
    ['pool wanted, none there', mesa, { pool: 'yes' }, false],
    ['pool wanted and there', listing('b', { pool_private: true }), { pool: 'yes' }, true],
    ['no pool wanted, one there', listing('b', { pool_private: true }), { pool: 'no' }, false],
    ['city not chosen', mesa, { cities: ['Tempe'] }, false],
    ['zip not chosen', mesa, { zipCodes: ['85000'] }, false],
    ['zip chosen', mesa, { zipCodes: ['85201'] }, true],
  ])('%s', (_name, l, f, kept) => {
    expect(selectEligibleListings([l], filters(f))).toHaveLength(kept ? 1 : 0);
  });

  it('keep input order and honour seeds and exclusions', () => {
    const rows = ['a', 'b', 'c', 'd'].map((id) => listing(id));
    const ids = (r: ListingRecord[]) => r.map((l) => l.id);
    expect(ids(selectEligibleListings(rows, defaultFilters(), { seedIds: ['d', 'b'] }))).toEqual(['b', 'd']);
    expect(ids(selectEligibleListings(rows, defaultFilters(), { excludedIds: ['a'] }))).toEqual([
      'b',
      'c',
      'd',
    ]);
    expect(ids(selectEligibleListings(rows, defaultFilters(), { seedIds: [] }))).toEqual([
      'a',
      'b',
      'c',
      'd',
    ]);
  });

  it.each<[string, Parameters<typeof selectEligibleListings>[2], string[]]>([
    ['no agent brokerage and no approvals: no gate', {}, ['own', 'other', 'approved']],
    ['agent brokerage known: own only', { agentBrokerage: 'desert realty llc' }, ['own']],
    [
      'approved ids pass the gate',
      { agentBrokerage: 'Desert Realty', approvedIds: ['approved'] },
      ['own', 'approved'],
    ],
    [
      'own brokerage not allowed',
      { agentBrokerage: 'Desert Realty', approvedIds: ['approved'], ownBrokerageAllowed: false },
      ['approved'],
    ],
    ['approvals alone gate the rest', { approvedIds: ['approved'] }, ['approved']],
    [
      'override skips the gate',
      { agentBrokerage: 'Desert Realty', override: true },
      ['own', 'other', 'approved'],
    ],
  ])('brokerage gate: %s', (_name, options, expected) => {
    const rows = [
      listing('own'),
      listing('other', { brokerage: 'Sunset Homes' }),
      listing('approved', { brokerage: 'Sunset Homes' }),
    ];
    expect(selectEligibleListings(rows, defaultFilters(), options).map((l) => l.id)).toEqual(expected);
  });

  it('skip a listing inside its cooldown', () => {
    const now = Date.parse('2026-06-20T12:00:00Z');
    const sixDaysAgo = new Date(now - 6 * 86_400_000).toISOString();
    const eightDaysAgo = new Date(now - 8 * 86_400_000).toISOString();
    const rows = [listing('recent'), listing('old'), listing('never')];
    const lastPostedAt = { recent: sixDaysAgo, old: eightDaysAgo };
    const pick = (cooldownDays?: number) =>
      selectEligibleListings(rows, defaultFilters(), { lastPostedAt, cooldownDays, now }).map((l) => l.id);
    expect(pick()).toEqual(['old', 'never']);
    expect(pick(0)).toEqual(['recent', 'old', 'never']);
  });
});

describe('campaign timing', () => {
  const overnight = { startHour: 1320, endHour: 420 };
  it.each([
    [23, 30, true],
    [6, 0, true],
    [7, 0, true],
    [22, 0, true],
    [12, 0, false],
    [7, 1, false],
  ])('an overnight window at %i:%i is open: %s', (h, m, open) => {
    expect(inCampaignWindow(overnight, new Date(2026, 5, 20, h, m))).toBe(open);
  });

  it('measure windows across and within a day', () => {
    expect(windowMinutes(overnight)).toBe(540);
    expect(windowMinutes({ startHour: 540, endHour: 600 })).toBe(60);
    expect(inCampaignWindow({ startHour: 540, endHour: 600 }, new Date(2026, 5, 20, 8, 59))).toBe(false);
  });

  it.each([
    [540, 1, 7, 7],
    [0, 5, 7, 7],
    [540, 10, 7, 54],
    [540, 100, 7, 8],
  ])('space %i minutes over %i entries (delay %i) as %i', (w, n, d, expected) => {
    expect(campaignSpacing(w, n, d)).toBe(expected);
  });

  it('run a weekday campaign next on Monday after a Friday', () => {
    const friday = new Date(2026, 5, 19, 9, 30);
    const next = new Date(
      nextCampaignRun({ window: { startHour: 540, endHour: 600 }, cadence: 'weekdays' }, friday),
    );
    expect([next.getDay(), next.getDate(), next.getHours(), next.getMinutes()]).toEqual([1, 22, 9, 0]);
  });

  it('run a daily campaign tomorrow, and fall back to tomorrow when no day matches', () => {
    const now = new Date(2026, 5, 19, 9, 30);
    const daily = new Date(nextCampaignRun({ window: overnight, cadence: 'daily' }, now));
    expect([daily.getDate(), daily.getHours()]).toEqual([20, 22]);
    const none = new Date(nextCampaignRun({ window: overnight, cadence: 'custom', customDays: [] }, now));
    expect([none.getDate(), none.getHours()]).toEqual([20, 22]);
    const sunday = new Date(nextCampaignRun({ window: overnight, cadence: 'custom', customDays: [0] }, now));
    expect([sunday.getDay(), sunday.getDate()]).toEqual([0, 21]);
  });

  it.each([
    [1, 'auth', PAUSE_REASONS.auth],
    [1, 'rateLimit', null],
    [2, 'rateLimit', PAUSE_REASONS.rateLimit],
    [1, 'fbPolicy', null],
    [3, 'fbPolicy', PAUSE_REASONS.fbPolicy],
    [9, 'network', null],
  ])('after %i failure(s) of %s the pause reason is %s', (n, category, reason) => {
    expect(autoPauseFor(n, category)?.pausedReason ?? null).toBe(reason);
  });
});

describe('campaign store', () => {
  const campaign = (id: string) => campaignRecord({ id, name: id });
  const store = () => useCampaignStore.getState();

  beforeEach(() => {
    localStorage.clear();
    store().clearAll();
  });

  it('persist campaigns and the wizard draft under tq_campaigns', () => {
    store().addCampaign(campaign('c1'));
    const stored = JSON.parse(localStorage.getItem('tq_campaigns')!);
    expect(stored.version).toBe(0);
    expect(stored.state.campaigns.map((c: PostingCampaign) => c.id)).toEqual(['c1']);
    expect(stored.state.campaignWizardDraft).toBeNull();
  });

  it('stamp updatedAt on every change and list only active campaigns', () => {
    store().addCampaign(campaign('c1'));
    store().addCampaign({ ...campaign('c2'), status: 'draft' });
    store().updateCampaign('c1', { name: 'Renamed' });
    expect(store().getCampaign('c1')).toMatchObject({ name: 'Renamed' });
    expect(store().getCampaign('c1')!.updatedAt).not.toBe('2026-01-01T00:00:00.000Z');
    expect(
      store()
        .getActiveCampaigns()
        .map((c) => c.id),
    ).toEqual(['c1']);
    store().removeCampaign('c1');
    expect(store().campaigns.map((c) => c.id)).toEqual(['c2']);
  });

  it('keep the newest 20 runs, newest first', () => {
    const runs = Array.from({ length: 20 }, (_, i) => ({
      id: `r${i}`,
      startedAt: '',
      status: 'completed' as const,
      listingsPosted: 1,
      listingsFailed: 0,
    }));
    store().addCampaign({ ...campaign('c1'), runs });
    store().appendRun('c1', { ...runs[0]!, id: 'new' });
    const kept = store().getCampaign('c1')!.runs;
    expect(kept).toHaveLength(20);
    expect(kept[0]!.id).toBe('new');
    expect(kept.at(-1)!.id).toBe('r18');
  });

  it('pause after failures, and let a success reset the count', () => {
    store().addCampaign(campaign('c1'));
    store().recordFailure('c1', 'rateLimit');
    expect(store().getCampaign('c1')).toMatchObject({ status: 'active', consecutiveFailures: 1 });
    store().recordSuccess('c1', 'L1');
    expect(store().getCampaign('c1')).toMatchObject({
      consecutiveFailures: 0,
      lastFailureCategory: undefined,
    });
    expect(store().getCampaign('c1')!.lastPostedAt!.L1).toBeTruthy();
    store().recordFailure('c1', 'rateLimit');
    expect(store().getCampaign('c1')!.status).toBe('active');
    store().recordFailure('c1', 'rateLimit');
    expect(store().getCampaign('c1')).toMatchObject({
      status: 'paused',
      pausedReason: PAUSE_REASONS.rateLimit,
      lastFailureCategory: 'rateLimit',
    });
    store().addCampaign(campaign('c2'));
    store().recordFailure('c2', 'auth');
    expect(store().getCampaign('c2')!.status).toBe('paused');
  });
});
