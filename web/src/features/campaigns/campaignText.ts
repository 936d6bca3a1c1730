// Wording and derived values of the Campaigns screen.
import {
  DEFAULT_WINDOW,
  defaultFilters,
  postingDefaults,
  type Cadence,
  type CampaignFilters,
  type PostingCampaign,
} from '../../shared/campaigns/campaign';
import type { CampaignWizardDraft, WizardStep } from '../../shared/campaigns/campaignStore';
import { failsFilters } from '../../shared/campaigns/eligibility';
import { textOf, type ListingRecord } from '../../shared/listings/types';

export const STEP_LABELS: Record<WizardStep, string> = {
  filters: 'Listings',
  strategy: 'Strategy',
  window: 'Schedule',
  brokerage_ack: 'Brokerage',
  review: 'Review',
};

export const DELAY_CHOICES: readonly number[] = [...Array.from({ length: 24 }, (_, i) => i + 7), 45, 60];

export function wizardSteps(includeAck: boolean): WizardStep[] {
  return includeAck
    ? ['filters', 'strategy', 'window', 'brokerage_ack', 'review']
    : ['filters', 'strategy', 'window', 'review'];
}

/** What typing into a price field stores: the digits times 1,000; none or 0 clears the bound. */
export function parsePriceInput(text: string): number | null {
  const digits = text.replace(/\D/g, '');
  const n = digits === '' ? 0 : Number(digits);
  return n > 0 ? n * 1000 : null;
}

/**
 * The bound after an edit of the shown "$750K": deleting the trailing "K" (Backspace at the end)
 * takes the last digit with it, or the same amount would come straight back and the field could
 * never be cleared.
 */
export function editPriceInput(next: string, shown: string): number | null {
  if (/K$/i.test(shown) && next === shown.slice(0, -1)) return parsePriceInput(next.replace(/\d$/, ''));
  return parsePriceInput(next.replace(/K$/i, ''));
}

export function parseSqftInput(text: string): number | null {
  const digits = text.replace(/\D/g, '');
  const n = digits === '' ? 0 : Number(digits);
  return n > 0 ? n : null;
}

export function cadenceWords(cadence: Cadence, customDays: readonly number[]): string {
  if (cadence === 'weekdays') return 'weekdays';
  if (cadence === 'custom') return `${customDays.length} days/week`;
  return 'every day';
}

/** "~12 min" below an hour, else "~1.5 hrs": (posts − 1) × delay × 1.3 minutes. */
export function sessionDuration(posts: number, delay: number): string {
  const minutes = (posts - 1) * delay * 1.3;
  return minutes < 60 ? `${Math.round(minutes)} min` : `${(minutes / 60).toFixed(1)} hrs`;
}

const brokerageKey = (v: unknown) => textOf(v).trim().toLowerCase();

/** Some matching listing is another brokerage's; with no agent brokerage any listed one counts. */
export function hasOtherBrokerages(matches: readonly ListingRecord[], agentBrokerage: string): boolean {
  return matches.some((l) => {
    const key = brokerageKey(l.brokerage);
    return key !== '' && key !== agentBrokerage;
  });
}

export type MultiField = 'brokerages' | 'propertyTypes' | 'cities' | 'zipCodes';
const LISTING_FIELD: Record<MultiField, string> = {
  brokerages: 'brokerage',
  propertyTypes: 'property_type',
  cities: 'city',
  zipCodes: 'zip_code',
};

/** The values of one multi-select over the listings matching every other filter, most common first. */
export function multiSelectOptions(
  listings: readonly ListingRecord[],
  filters: CampaignFilters,
  field: MultiField,
): { value: string; count: number }[] {
  const others = { ...filters, [field]: [] };
  const counts = new Map<string, number>();
  for (const l of listings) {
    if (failsFilters(l, others)) continue;
    const value = textOf(l[LISTING_FIELD[field]]);
    if (value === '') continue;
    counts.set(value, (counts.get(value) ?? 0) + 1);
  }
  return [...counts].map(([value, count]) => ({ value, count })).sort((a, b) => b.count - a.count);
}

export function photoCoverage(matches: readonly ListingRecord[], photosPerPost: number) {
  const counts = matches
    .map((l) => (Array.isArray(l.photo_urls) ? l.photo_urls.length : 0))
    .filter((n) => n > 0);
  if (counts.length === 0) return { avgPhotos: 0, avgRounds: 0 };
  const avgPhotos = Math.round(counts.reduce((a, b) => a + b, 0) / counts.length);
  return { avgPhotos, avgRounds: Math.max(1, Math.floor(avgPhotos / Math.max(1, photosPerPost))) };
}

/** What the wizard edits: a saved draft without its save time. */
export type WizardValues = Omit<CampaignWizardDraft, 'savedAt'>;

export function defaultWizardValues(): WizardValues {
  return {
    step: 'filters',
    name: '',
    filters: defaultFilters(),
    postingSettings: postingDefaults(),
    startHour: DEFAULT_WINDOW.startHour,
    endHour: DEFAULT_WINDOW.endHour,
    cadence: 'daily',
    customDays: [1, 2, 3, 4, 5],
    seedListingIds: [],
  };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** A new campaign counts as begun once anything differs from a fresh wizard. */
export function wizardBegun(v: WizardValues): boolean {
  const d = defaultWizardValues();
  return (
    v.name.trim() !== '' ||
    v.step !== 'filters' ||
    v.seedListingIds.length > 0 ||
    !same(v.filters, d.filters) ||
    !same(v.postingSettings, d.postingSettings) ||
    v.startHour !== d.startHour ||
    v.endHour !== d.endHour ||
    v.cadence !== 'daily'
  );
}

export function buildCampaign(
  v: WizardValues,
  options: {
    activate: boolean;
    editing?: PostingCampaign;
    bothTicked: boolean;
    otherBrokerages: boolean;
    id: string;
  },
  now: string = new Date().toISOString(),
): PostingCampaign {
  const e = options.editing;
  return {
    id: e?.id ?? options.id,
    name: v.name.trim(),
    status: options.activate ? 'active' : 'draft',
    filters: v.filters,
    seedListingIds: v.seedListingIds,
    excludeListingIds: e?.excludeListingIds ?? [],
    postingSettings: v.postingSettings,
    window: { startHour: v.startHour, endHour: v.endHour },
    cadence: v.cadence,
    customDays: v.cadence === 'custom' ? v.customDays : undefined,
    createdAt: e?.createdAt ?? now,
    updatedAt: now,
    lastRunAt: e?.lastRunAt,
    nextRunAt: e?.nextRunAt,
    totalPostsMade: e?.totalPostsMade ?? 0,
    photoRoundTracking: e?.photoRoundTracking ?? {},
    runs: e?.runs ?? [],
    // An edit skips the acknowledgement step once given; saving must not take it back.
    brokerageAcknowledged:
      options.otherBrokerages && (options.bothTicked || Boolean(e?.brokerageAcknowledged)),
    legalAccepted: true,
    legalAcceptedAt: e?.legalAcceptedAt ?? now,
  };
}
