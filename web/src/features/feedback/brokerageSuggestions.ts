// Brokerage suggestions from the loaded MLS listings, one entry per normalised name.
import { normalizeBrokerage } from '../../shared/permissions/brokerage';

export interface BrokerageGroup {
  key: string;
  displayName: string;
  spellings: Set<string>;
  count: number;
}

const MESSY = /[(),]|llc|inc|llp|lp|ltd|corp/i;

export function groupBrokerages(listings: readonly Record<string, unknown>[]): BrokerageGroup[] {
  const groups = new Map<string, BrokerageGroup>();
  for (const listing of listings) {
    const name = typeof listing.brokerage === 'string' ? listing.brokerage.trim() : '';
    const key = normalizeBrokerage(name);
    if (!key) continue;
    const group = groups.get(key);
    if (!group) {
      groups.set(key, { key, displayName: name, spellings: new Set([name]), count: 1 });
      continue;
    }
    group.count++;
    group.spellings.add(name);
    // Prefer a clean spelling over one carrying office codes or company suffixes.
    if (MESSY.test(group.displayName) && !MESSY.test(name)) group.displayName = name;
  }
  return [...groups.values()].sort((a, b) => b.count - a.count);
}

export const MAX_SUGGESTIONS = 8;

export function matchingGroups(groups: readonly BrokerageGroup[], input: string): BrokerageGroup[] {
  const q = input.trim().toLowerCase();
  if (!q) return groups.slice(0, MAX_SUGGESTIONS);
  const nq = normalizeBrokerage(input);
  return groups
    .filter(
      (g) =>
        g.displayName.toLowerCase().includes(q) ||
        (nq !== '' && normalizeBrokerage(g.displayName).includes(nq)),
    )
    .slice(0, MAX_SUGGESTIONS);
}

/** How many listings carry this brokerage under any spelling. */
export function listingsOf(listings: readonly Record<string, unknown>[], brokerage: string): number {
  const key = normalizeBrokerage(brokerage);
  if (!key) return 0;
  return listings.filter((l) => normalizeBrokerage(l.brokerage) === key).length;
}
