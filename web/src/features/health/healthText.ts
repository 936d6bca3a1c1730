// Names, colours and texts of the connection-health pill, the status dialog and the failed-work panel.
import { backendStatusPageUrl } from '../../shared/config/settings';
import { FACEBOOK_DOMAIN } from '../../shared/health/selfTest';

export type HealthStatus = 'unknown' | 'ok' | 'warn' | 'down';
export type DependencyKey = 'auth' | 'extension' | 'supabase' | 'fb';
export const DEPENDENCY_ORDER: readonly DependencyKey[] = ['auth', 'extension', 'supabase', 'fb'];

export interface HealthProbe {
  status: HealthStatus;
  lastCheckedAt?: number;
  lastOkAt?: number;
  error?: string;
}

export type ConnectionHealth = Record<DependencyKey, HealthProbe>;

export interface DependencyText {
  dotLabel: string;
  dialogLabel: string;
  help: string;
  recoveryButton: string;
}

export const DEPENDENCIES: Readonly<Record<DependencyKey, DependencyText>> = {
  auth: {
    dotLabel: 'Auth',
    dialogLabel: 'Authentication',
    help: "Your sign-in session expired and a silent refresh didn't work. Signing in again will fix this.",
    recoveryButton: 'Sign in again',
  },
  extension: {
    dotLabel: 'Extension',
    dialogLabel: 'Chrome Extension',
    help: 'The Chrome extension dropped its connection to the app. The dot will turn green automatically once it reconnects.',
    recoveryButton: 'Open extension settings',
  },
  supabase: {
    dotLabel: 'Supabase',
    dialogLabel: 'Supabase (backend)',
    help: `We can't reach the Supabase backend. Usually a transient network blip — check ${backendStatusPageUrl} if it persists.`,
    recoveryButton: 'Re-check',
  },
  fb: {
    dotLabel: 'Facebook',
    dialogLabel: 'Facebook Marketplace',
    help: `The extension can't see a Facebook session. The app reads it from your Chrome cookies; signing in to ${FACEBOOK_DOMAIN} restores it.`,
    recoveryButton: `Open ${FACEBOOK_DOMAIN}`,
  },
};

export const RECOVERY_NOTES: Readonly<Record<Exclude<DependencyKey, 'auth'>, string>> = {
  extension:
    "Opened the Extensions page in your browser. We'll clear this banner the moment the extension reconnects.",
  supabase: `Re-checking Supabase on the next probe interval (~60s). If still down, check ${backendStatusPageUrl}.`,
  fb: `Opened ${FACEBOOK_DOMAIN} in your browser. We'll clear this banner within a few seconds of sign-in.`,
};

export const STATUS_LOOK: Readonly<Record<HealthStatus, { label: string; color: string }>> = {
  ok: { label: 'OK', color: '#16a34a' },
  warn: { label: 'Degraded', color: '#ea580c' },
  down: { label: 'Down', color: '#ea580c' },
  unknown: { label: 'Checking…', color: '#9ca3af' },
};

export const KIND_LABELS: Readonly<Record<string, string>> = {
  'fb.post_listing': 'Post listing to Facebook',
  'fb.delete_listing': 'Delete listing from Facebook',
  'fb.renew_listing': 'Renew listing',
  'fb.update_price': 'Update listing price',
  'fb.mark_sold': 'Mark listing sold',
  'ai.generate_copy': 'Generate AI description',
  'ai.generate_variants': 'Generate AI variants',
};

export function kindLabel(kind: string): string {
  return Object.hasOwn(KIND_LABELS, kind) ? KIND_LABELS[kind]! : kind;
}

/** Elapsed time in whole seconds, minutes or hours (and days where asked), or "never". */
export function formatAgo(at: number | null | undefined, now: number, withDays = false): string {
  if (typeof at !== 'number' || !Number.isFinite(at)) return 'never';
  const s = Math.round(Math.max(0, now - at) / 1000);
  if (s < 60) return `${s}s ago`;
  if (s < 3_600) return `${Math.round(s / 60)}m ago`;
  if (!withDays || s < 86_400) return `${Math.round(s / 3_600)}h ago`;
  return `${Math.round(s / 86_400)}d ago`;
}

export function worstStatus(health: ConnectionHealth): HealthStatus {
  for (const status of ['down', 'warn', 'unknown'] as const)
    if (DEPENDENCY_ORDER.some((k) => health[k].status === status)) return status;
  return 'ok';
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function dotTitle(key: DependencyKey, probe: HealthProbe): string {
  const base = `${DEPENDENCIES[key].dotLabel}: ${probe.status}`;
  return probe.error ? `${base} — ${probe.error}` : base;
}

export function pillTitle(deadLetters: number, inFlight: number): string {
  if (deadLetters > 0) return `System status — ${plural(deadLetters, 'failed item')} need attention`;
  if (inFlight > 0) return `System status — ${plural(inFlight, 'action')} in flight`;
  return 'System status — click for details';
}

export function pillLabel(worst: HealthStatus, deadLetters: number): string {
  return `System status: ${worst}${deadLetters > 0 ? `, ${deadLetters} failed items` : ''}`;
}

export function badgeTitle(deadLetters: number): string {
  return `${plural(deadLetters, 'failed item')} — click to retry`;
}

export function inFlightTitle(inFlight: number): string {
  return `${plural(inFlight, 'action')} in flight`;
}
