// Listing-agent e-mail addresses from the program's agent-contact directory.
import { normalizeBrokerage } from '../permissions/brokerage';
import { textOf, type ListingRecord } from './types';

export interface ContactQuery {
  normalized_name: string;
  normalized_brokerage: string;
}

export interface EnrichmentStats {
  total: number;
  alreadyHadEmail: number;
  matched: number;
  collision: number;
  noMatch: number;
}

export type LookupContacts = (queries: ContactQuery[]) => Promise<unknown[]>;

export function agentNameKey(name: unknown): string {
  if (typeof name !== 'string' || name === '') return '';
  const words = name
    .toLowerCase()
    .trim()
    .replace(/[.,]/g, ' ')
    .replace(/ +/g, ' ')
    .trim()
    .split(' ')
    .filter((w) => w !== '');
  if (words.length >= 2) return `${words[0]} ${words[words.length - 1]}`;
  return words[0] ?? '';
}

function hasEmail(listing: ListingRecord): boolean {
  return textOf(listing.listing_agent_email) !== '';
}

export async function enrichAgentEmails(
  listings: ListingRecord[],
  lookup: LookupContacts,
): Promise<{ listings: ListingRecord[]; stats: EnrichmentStats }> {
  const stats: EnrichmentStats = {
    total: listings.length,
    alreadyHadEmail: 0,
    matched: 0,
    collision: 0,
    noMatch: 0,
  };
  const queries = listings.map((l) =>
    hasEmail(l)
      ? { normalized_name: '', normalized_brokerage: '' }
      : {
          normalized_name: agentNameKey(l.listing_agent),
          normalized_brokerage: normalizeBrokerage(l.brokerage),
        },
  );
  let answers: unknown[];
  try {
    answers = await lookup(queries);
  } catch (error) {
    console.warn('[listing-agent-contacts] enrichment failed; returning listings unchanged:', error);
    return { listings, stats };
  }
  if (!Array.isArray(answers) || answers.length !== listings.length) {
    const n = Array.isArray(answers) ? answers.length : 0;
    console.warn(`[listing-agent-contacts] result length mismatch: ${n} vs ${listings.length}`);
    return { listings, stats };
  }
  const out = listings.map((listing, i) => {
    if (hasEmail(listing)) {
      stats.alreadyHadEmail += 1;
      return listing;
    }
    const answer = answers[i] as { status?: unknown; contact?: Record<string, unknown> | null } | null;
    if (answer?.status === 'matched' && answer.contact && typeof answer.contact === 'object') {
      stats.matched += 1;
      return {
        ...listing,
        listing_agent_email: answer.contact.email,
        listing_agent_email_source: `norvane:${textOf(answer.contact.email_source)}`,
      };
    }
    if (answer?.status === 'collision') stats.collision += 1;
    else stats.noMatch += 1;
    return listing;
  });
  console.info(
    `[listing-agent-contacts] enriched ${stats.matched}/${stats.total} listings (${stats.alreadyHadEmail} already had email, ${stats.collision} collisions, ${stats.noMatch} no_match)`,
  );
  return { listings: out, stats };
}
