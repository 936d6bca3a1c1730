// Pipeline rules: listing matches for a buyer, the outreach message, the editor's reading, card ages.
import type { BuyerCriteria, Lead, LeadFields, LeadStage } from '../../shared/leads/leadsStore';
import { numberOf, textOf, type ListingRecord } from '../../shared/listings/types';

export const MAX_MATCHES = 20;

export interface LeadMatch {
  listing: ListingRecord;
  score: number;
  reasons: string[];
}

export function criteriaSet(c: BuyerCriteria | undefined): c is BuyerCriteria {
  if (!c) return false;
  return (
    c.priceMin !== undefined ||
    c.priceMax !== undefined ||
    c.bedsMin !== undefined ||
    c.bathsMin !== undefined ||
    (c.cities?.length ?? 0) > 0
  );
}

/** A listing's number, or null when the listing has none. */
function valueOf(listing: ListingRecord, key: string): number | null {
  const v = listing[key];
  if (v === null || v === undefined || v === '') return null;
  const n = numberOf(v);
  return n === 0 && Number(v) !== 0 ? null : n;
}

export function matchLead(lead: Lead, listings: readonly ListingRecord[]): LeadMatch[] {
  const c = lead.buyerCriteria;
  if (!criteriaSet(c)) return [];
  const cities = (c.cities ?? []).map((city) => city.toLowerCase());
  const out: LeadMatch[] = [];
  for (const listing of listings) {
    const price = valueOf(listing, 'list_price');
    const beds = valueOf(listing, 'bedrooms');
    const baths = valueOf(listing, 'bathrooms');
    if (price !== null && c.priceMin !== undefined && c.priceMin > price) continue;
    if (price !== null && c.priceMax !== undefined && c.priceMax < price) continue;
    if (beds !== null && c.bedsMin !== undefined && c.bedsMin > beds) continue;
    if (baths !== null && c.bathsMin !== undefined && c.bathsMin > baths) continue;

    let score = 0;
    const reasons: string[] = [];
    const city = textOf(listing.city);
    const hit = cities.find((target) => target !== '' && city.toLowerCase().includes(target));
    if (hit !== undefined) {
      score += 50;
      reasons.push(`in ${city}`);
    }
    if (price !== null && c.priceMin !== undefined && c.priceMax !== undefined) {
      const mid = (c.priceMin + c.priceMax) / 2;
      const half = (c.priceMax - c.priceMin) / 2 || 1;
      const band = Math.round(30 * Math.max(0, 1 - Math.abs(price - mid) / half));
      score += band;
      if (band > 0) reasons.push('in price band');
    } else if (price !== null && (c.priceMin !== undefined || c.priceMax !== undefined)) {
      score += 5;
    }
    if (beds !== null && c.bedsMin !== undefined && beds > c.bedsMin)
      score += Math.min(15, 5 * (beds - c.bedsMin));
    if (baths !== null && c.bathsMin !== undefined && baths > c.bathsMin)
      score += Math.min(10, 5 * (baths - c.bathsMin));
    if (cities.length > 0 && score < 50) continue;
    out.push({ listing, score, reasons });
  }
  return out.sort((a, b) => b.score - a.score).slice(0, MAX_MATCHES);
}

export function wholeDollars(n: number): string {
  return n.toLocaleString('en-US', { style: 'currency', currency: 'USD', maximumFractionDigits: 0 });
}

export function outreachMessage(lead: Lead, listing: ListingRecord, agentFirstName?: string): string {
  const first = (lead.name ?? '').trim().split(/\s+/)[0] ?? '';
  const price = valueOf(listing, 'list_price');
  const beds = valueOf(listing, 'bedrooms');
  const baths = valueOf(listing, 'bathrooms');
  const sqft = valueOf(listing, 'sqft');
  const text =
    `Hey${first ? ` ${first}` : ''}, saw this one that matches what you're after: ${textOf(listing.address)}` +
    `${price !== null ? ` for ${wholeDollars(price)}` : ''}. ${beds ?? '?'}bd/${baths ?? '?'}ba` +
    `${sqft !== null ? `, ${sqft.toLocaleString('en-US')} sqft` : ''}. Want me to set up a showing this week?`;
  const signature = agentFirstName?.trim();
  return signature ? `${text}\n\n${signature}` : text;
}

export function relativeAge(iso: string, now: number = Date.now()): string {
  const at = Date.parse(iso);
  if (Number.isNaN(at)) return '';
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  return `${Math.floor(days / 30)}mo ago`;
}

export interface EditorValues {
  name: string;
  listingAddress: string;
  conversationId: string;
  notes: string;
  stage: LeadStage;
  priceMin: string;
  priceMax: string;
  bedsMin: string;
  bathsMin: string;
  cities: string;
}

function criteriaNumber(text: string): number | undefined {
  const cleaned = text.replace(/[^\d.]/g, '');
  if (cleaned === '') return undefined;
  const n = Number(cleaned);
  return Number.isFinite(n) && n > 0 ? n : undefined;
}

const trimmed = (text: string) => (text.trim() === '' ? undefined : text.trim());

/** The lead fields an editor form stands for; empty texts and unset criteria are left out. */
export function readEditor(values: EditorValues): LeadFields {
  const criteria: BuyerCriteria = {
    priceMin: criteriaNumber(values.priceMin),
    priceMax: criteriaNumber(values.priceMax),
    bedsMin: criteriaNumber(values.bedsMin),
    bathsMin: criteriaNumber(values.bathsMin),
  };
  const cities = values.cities
    .split(',')
    .map((c) => c.trim())
    .filter((c) => c !== '');
  if (cities.length > 0) criteria.cities = cities;
  const clean = Object.fromEntries(
    Object.entries(criteria).filter(([, v]) => v !== undefined),
  ) as BuyerCriteria;
  return {
    name: trimmed(values.name),
    listingAddress: trimmed(values.listingAddress),
    conversationId: trimmed(values.conversationId),
    notes: trimmed(values.notes),
    stage: values.stage,
    buyerCriteria: criteriaSet(clean) ? clean : undefined,
  };
}

export function editorValues(lead: Lead | null): EditorValues {
  const c = lead?.buyerCriteria;
  const num = (n: number | undefined) => (n === undefined ? '' : String(n));
  return {
    name: lead?.name ?? '',
    listingAddress: lead?.listingAddress ?? '',
    conversationId: lead?.conversationId ?? '',
    notes: lead?.notes ?? '',
    stage: lead?.stage ?? 'new',
    priceMin: num(c?.priceMin),
    priceMax: num(c?.priceMax),
    bedsMin: num(c?.bedsMin),
    bathsMin: num(c?.bathsMin),
    cities: (c?.cities ?? []).join(', '),
  };
}
