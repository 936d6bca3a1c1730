// Window, cadence, spacing and next-run rules of a campaign, and its automatic pause.
import type { Cadence, CampaignStatus, CampaignWindow, FailureCategory } from './campaign';

export function windowMinutes(w: CampaignWindow): number {
  return w.startHour <= w.endHour ? w.endHour - w.startHour : 1440 - w.startHour + w.endHour;
}

export function inCampaignWindow(w: CampaignWindow, at: Date = new Date()): boolean {
  const now = at.getHours() * 60 + at.getMinutes();
  if (w.startHour <= w.endHour) return w.startHour <= now && now <= w.endHour;
  return now >= w.startHour || now <= w.endHour;
}

export function cadenceMatches(
  cadence: Cadence | string,
  customDays: readonly number[] = [],
  at = new Date(),
) {
  const day = at.getDay();
  if (cadence === 'daily') return true;
  if (cadence === 'weekdays') return day >= 1 && day <= 5;
  if (cadence === 'custom') return customDays.includes(day);
  return false;
}

export function campaignSpacing(windowLength: number, entries: number, delay: number): number {
  if (entries <= 1 || windowLength <= 0) return delay;
  return Math.max(8, Math.floor(windowLength / entries));
}

export function nextCampaignRun(
  campaign: { window: CampaignWindow; cadence: Cadence | string; customDays?: number[] },
  now: Date = new Date(),
): string {
  const start = campaign.window.startHour;
  const first = new Date(now);
  first.setDate(first.getDate() + 1);
  first.setHours(Math.floor(start / 60), start % 60, 0, 0);
  const candidate = new Date(first);
  for (let i = 0; i < 7; i += 1) {
    if (cadenceMatches(campaign.cadence, campaign.customDays ?? [], candidate))
      return candidate.toISOString();
    candidate.setDate(candidate.getDate() + 1);
  }
  return first.toISOString();
}

export const PAUSE_REASONS = {
  auth: 'Auto-paused: Facebook session lost. Sign in again in the extension to resume.',
  rateLimit:
    'Auto-paused: Facebook rate-limited the account. Wait 24 hours before resuming to avoid a shadow-ban.',
  fbPolicy:
    'Auto-paused: Facebook flagged a post for policy review. Review recent listings and adjust before resuming.',
} as const;

export function autoPauseFor(
  consecutiveFailures: number,
  category: FailureCategory | string,
): { status: CampaignStatus; pausedReason: string } | null {
  if (category === 'auth') return { status: 'paused', pausedReason: PAUSE_REASONS.auth };
  if ((category === 'rateLimit' || category === 'fbPolicy') && consecutiveFailures >= 2)
    return { status: 'paused', pausedReason: PAUSE_REASONS[category] };
  return null;
}
