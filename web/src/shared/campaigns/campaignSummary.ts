// The wording of a campaign card: its filters, window, next run and photo rounds.
import { numberOf } from '../listings/types';
import type { CampaignFilters } from './campaign';

/** "$750K": thousands without decimals. */
export function priceK(amount: number): string {
  return `$${Math.round(amount / 1000)}K`;
}

export function filterSummary(f: CampaignFilters): string {
  const parts: string[] = [];
  if (f.minBedrooms !== null) parts.push(`${f.minBedrooms}+ bed`);
  if (f.minBathrooms !== null) parts.push(`${f.minBathrooms}+ bath`);
  if (f.minPrice !== null && f.maxPrice !== null) parts.push(`${priceK(f.minPrice)}–${priceK(f.maxPrice)}`);
  else if (f.minPrice !== null) parts.push(priceK(f.minPrice));
  else if (f.maxPrice !== null) parts.push(`up to ${priceK(f.maxPrice)}`);
  if (f.brokerages.length === 1) parts.push(f.brokerages[0]!);
  else if (f.brokerages.length > 1) parts.push(`${f.brokerages.length} brokerages`);
  if (f.pool === 'yes') parts.push('Pool');
  if (f.propertyTypes.length > 0) parts.push(f.propertyTypes.join(', '));
  return parts.length > 0 ? parts.join(' · ') : 'All listings';
}

/** "10 PM", "7:30 AM": minutes since midnight in 12-hour form. */
export function timeOfDay(minutes: number): string {
  const h = Math.floor(minutes / 60) % 24;
  const m = minutes % 60;
  const hour = h % 12 === 0 ? 12 : h % 12;
  return `${hour}${m === 0 ? '' : `:${String(m).padStart(2, '0')}`} ${h < 12 ? 'AM' : 'PM'}`;
}

const clock = (d: Date) => d.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });

export function nextRunText(nextRunAt: string, now: Date = new Date()): string {
  const at = new Date(nextRunAt);
  const diff = at.getTime() - now.getTime();
  if (!Number.isFinite(diff) || diff <= 0) return 'soon';
  const minutes = diff / 60_000;
  if (minutes < 60) return `in ~${Math.round(minutes)} min`;
  if (minutes < 24 * 60) return `in ~${Math.round(minutes / 60)} hr`;
  const tomorrow = new Date(now);
  tomorrow.setDate(now.getDate() + 1);
  if (at.toDateString() === now.toDateString()) return `today at ${clock(at)}`;
  if (at.toDateString() === tomorrow.toDateString()) return `tomorrow at ${clock(at)}`;
  const day = at.toLocaleDateString('en-US', { weekday: 'short', month: 'short', day: 'numeric' });
  return `${day} at ${clock(at)}`;
}

export function averageRound(tracking: Record<string, number> | undefined): number | null {
  const values = Object.values(tracking ?? {}).map(numberOf);
  if (values.length === 0) return null;
  return Math.round(values.reduce((a, b) => a + b, 0) / values.length);
}
