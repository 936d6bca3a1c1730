// Which of the agent's listings a campaign may post on its next run.
import { idOf, numberOf, textOf, type ListingRecord } from '../listings/types';
import { normalizeBrokerage } from '../permissions/brokerage';
import { DEFAULT_COOLDOWN_DAYS, type CampaignFilters } from './campaign';

const DAY_MS = 86_400_000;

export interface EligibilityOptions {
  seedIds?: readonly string[];
  excludedIds?: readonly string[];
  lastPostedAt?: Readonly<Record<string, string>>;
  cooldownDays?: number;
  approvedIds?: readonly string[];
  agentBrokerage?: string;
  override?: boolean;
  ownBrokerageAllowed?: boolean;
  now?: number;
}

const below = (value: unknown, bound: number | null) => bound !== null && numberOf(value) < bound;
const above = (value: unknown, bound: number | null) => bound !== null && numberOf(value) > bound;
const outside = (list: readonly string[], value: unknown) => list.length > 0 && !list.includes(textOf(value));

export function failsFilters(listing: ListingRecord, f: CampaignFilters): boolean {
  if (below(listing.bedrooms, f.minBedrooms)) return true;
  if (below(listing.bathrooms, f.minBathrooms)) return true;
  if (below(listing.list_price, f.minPrice) || above(listing.list_price, f.maxPrice)) return true;
  if (below(listing.sqft, f.minSqft) || above(listing.sqft, f.maxSqft)) return true;
  if (outside(f.brokerages, listing.brokerage)) return true;
  if (outside(f.propertyTypes, listing.property_type)) return true;
  if (f.pool === 'yes' && !listing.pool_private) return true;
  if (f.pool === 'no' && listing.pool_private) return true;
  if (outside(f.cities, listing.city)) return true;
  if (outside(f.zipCodes, listing.zip_code)) return true;
  return false;
}

/** The listings to post, in input order. */
export function selectEligibleListings(
  listings: readonly ListingRecord[],
  filters: CampaignFilters,
  options: EligibilityOptions = {},
): ListingRecord[] {
  const seeds = options.seedIds && options.seedIds.length > 0 ? new Set(options.seedIds) : null;
  const excluded = new Set(options.excludedIds ?? []);
  const approved = options.approvedIds ? new Set(options.approvedIds) : null;
  const agentKey = normalizeBrokerage(options.agentBrokerage ?? '');
  const gate = !options.override && (agentKey !== '' || approved !== null);
  const ownAllowed = options.ownBrokerageAllowed ?? true;
  const cooldownDays = options.cooldownDays ?? DEFAULT_COOLDOWN_DAYS;
  const now = options.now ?? Date.now();

  return listings.filter((listing) => {
    const id = idOf(listing);
    if (excluded.has(id) || (seeds && !seeds.has(id))) return false;
    if (failsFilters(listing, filters)) return false;
    if (gate) {
      const listingKey = normalizeBrokerage(listing.brokerage);
      const own = agentKey !== '' && listingKey !== '' && agentKey === listingKey;
      if (!((own && ownAllowed) || approved?.has(id))) return false;
    }
    if (cooldownDays > 0 && options.lastPostedAt) {
      const last = Date.parse(options.lastPostedAt[id] ?? '');
      if (Number.isFinite(last) && now - last < cooldownDays * DAY_MS) return false;
    }
    return true;
  });
}
