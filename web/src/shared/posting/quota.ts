// The daily post count: posts per local calendar day, against a cap.
import { STORED_KEYS } from '../stores/storedKeys';
import { readJson } from '../stores/webStorage';

export const DEFAULT_DAILY_CAP = 10;
export const HARD_DAILY_CAP = 30;

function today(): string {
  return new Date().toDateString();
}

function clampCap(cap: number): number {
  return Math.min(HARD_DAILY_CAP, Math.max(0, cap));
}

export function postsToday(): number {
  const record = readJson<unknown>(STORED_KEYS.postedToday, null);
  if (!record || typeof record !== 'object') return 0;
  const { date, count } = record as { date?: unknown; count?: unknown };
  if (date !== today() || typeof count !== 'number' || !Number.isInteger(count) || count < 0) return 0;
  return count;
}

export function canPostMore(cap = DEFAULT_DAILY_CAP): boolean {
  return postsToday() < clampCap(cap);
}

export function postsRemaining(cap = DEFAULT_DAILY_CAP): number {
  return Math.max(0, clampCap(cap) - postsToday());
}

export function countPost(): number {
  const count = postsToday() + 1;
  try {
    localStorage.setItem(STORED_KEYS.postedToday, JSON.stringify({ date: today(), count }));
  } catch {
    console.warn("[post-quota] failed to persist today's post count");
  }
  return count;
}
