// Dates, labels, the posting window and the caption schedule of an open house.

export interface EventSession {
  start: string;
  end: string;
}

const MINUTE = 60_000;

function hourText(d: Date): string {
  const h = d.getHours();
  const m = d.getMinutes();
  const hour = h % 12 === 0 ? 12 : h % 12;
  return `${hour}${m === 0 ? '' : `:${String(m).padStart(2, '0')}`}${h < 12 ? 'am' : 'pm'}`;
}

/** "Saturday 6/14 11am-2pm and Sunday 6/15 1pm-4pm"; three or more use short weekdays. */
export function sessionsLabel(sessions: readonly EventSession[]): string {
  const weekday = sessions.length > 2 ? 'short' : 'long';
  const parts = sessions.map((s) => {
    const start = new Date(s.start);
    const end = new Date(s.end);
    const day = start.toLocaleDateString('en-US', { weekday });
    return `${day} ${start.getMonth() + 1}/${start.getDate()} ${hourText(start)}-${hourText(end)}`;
  });
  if (parts.length <= 1) return parts.join('');
  if (parts.length === 2) return `${parts[0]} and ${parts[1]}`;
  return `${parts.slice(0, -1).join(', ')}, and ${parts.at(-1)}`;
}

export function eventLabel(sessions: readonly EventSession[]): string | null {
  return sessions.length > 0 ? `Open House ${sessionsLabel(sessions)}` : null;
}

/** From two hours before the first session (not before 07:00 that day, not before now), nine hours long. */
export function campaignWindow(firstStart: string, now: Date = new Date()): { start: string; end: string } {
  const s = new Date(firstStart);
  const seven = new Date(s);
  seven.setHours(7, 0, 0, 0);
  const start = Math.max(s.getTime() - 120 * MINUTE, seven.getTime(), now.getTime());
  return { start: new Date(start).toISOString(), end: new Date(start + 540 * MINUTE).toISOString() };
}

export function distributeSlots(n: number, start: string, end: string | null): string[] {
  if (n === 0) return [];
  const s = Date.parse(start);
  if (n === 1) return [new Date(s).toISOString()];
  const e = end ? Date.parse(end) : NaN;
  const step = e > s ? Math.max(Math.floor((e - s) / (n - 1)), 30 * MINUTE) : 60 * MINUTE;
  return Array.from({ length: n }, (_, i) => new Date(s + i * step).toISOString());
}

/** "in 5m", "3h ago", "just now", "—". */
export function relativeTime(iso: string | null | undefined, now: Date = new Date()): string {
  if (!iso) return '—';
  const at = Date.parse(iso);
  if (!Number.isFinite(at)) return '—';
  const diff = at - now.getTime();
  const abs = Math.abs(diff);
  if (abs < MINUTE) return 'just now';
  const minutes = Math.floor(abs / MINUTE);
  const text =
    minutes < 60
      ? `${minutes}m`
      : minutes < 1440
        ? `${Math.floor(minutes / 60)}h`
        : `${Math.floor(minutes / 1440)}d`;
  return diff > 0 ? `in ${text}` : `${text} ago`;
}

export function clockTime(iso: string): string {
  return new Date(iso).toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' });
}

/** "06/14/2026 SAT · 11:00 AM". */
export function eventDateTime(iso: string): string {
  const d = new Date(iso);
  const date = d.toLocaleDateString('en-US', { month: '2-digit', day: '2-digit', year: 'numeric' });
  const day = d.toLocaleDateString('en-US', { weekday: 'short' }).toUpperCase();
  return `${date} ${day} · ${clockTime(iso)}`;
}

export function shortWeekday(iso: string): string {
  return new Date(iso).toLocaleDateString('en-US', { weekday: 'short' });
}

const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());

/** Moves every session by whole days so that the earliest falls on today, when it lies before today. */
export function shiftSessionsToToday(
  sessions: readonly EventSession[],
  now: Date = new Date(),
): EventSession[] | null {
  if (sessions.length === 0) return null;
  const earliest = sessions.reduce((a, b) => (Date.parse(a.start) <= Date.parse(b.start) ? a : b));
  const first = startOfDay(new Date(earliest.start));
  const today = startOfDay(now);
  if (first >= today) return null;
  const days = Math.round((today.getTime() - first.getTime()) / 86_400_000);
  const move = (iso: string) => {
    const d = new Date(iso);
    d.setDate(d.getDate() + days);
    return d.toISOString();
  };
  return sessions.map((s) => ({ start: move(s.start), end: move(s.end) }));
}

export function localDateText(d: Date): string {
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** The coming Saturday, today when it is Saturday. */
export function comingSaturday(now: Date = new Date()): string {
  const d = startOfDay(now);
  d.setDate(d.getDate() + ((6 - d.getDay() + 7) % 7));
  return localDateText(d);
}

/** A local date-and-time field's value for an ISO time. */
export function localInputValue(iso: string): string {
  const d = new Date(iso);
  return `${localDateText(d)}T${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

const NETWORK = /fetch failed|network error|failed to fetch|timeout|ECONNREFUSED|ENOTFOUND|load failed/i;
const AUTH = /401|403|unauthor|jwt expired|not signed in/i;
const BACKEND = /supabase|postgrest|HTTP 5\d\d/i;

export function friendlyError(text: string, activity: string): string {
  const t = text.trim();
  if (NETWORK.test(t)) return `Network blip while ${activity}. Check your wifi and give it another try.`;
  if (AUTH.test(t))
    return "Your sign-in needs a refresh. Try again in a few seconds — the app's already working on it in the background.";
  if (BACKEND.test(t))
    return 'Our database is having a moment. Wait 30 seconds and try again — usually clears up on its own.';
  if (t === '') return `Something didn't go through while ${activity}. Give it another try.`;
  const detail = t.replace(/^Error:\s*/, '').slice(0, 240);
  return `Hit a snag while ${activity}: ${detail}${detail.endsWith('.') ? '' : '.'}`;
}
