// The Control Center's figures: trend buckets, sparklines, ages, crash alerts and the CSV export.
import type { EventRow } from '../../shared/telemetry/eventLogger';

export const WINDOWS: readonly [number, string][] = [
  [1, '1 hour'],
  [6, '6 hours'],
  [24, '24 hours'],
  [72, '3 days'],
];
export const BUCKETS = 24;

export function trendBuckets(events: readonly EventRow[], hours: number, now: number): number[] {
  const span = hours * 3_600_000;
  const start = now - span;
  const buckets = new Array<number>(BUCKETS).fill(0);
  for (const e of events) {
    const t = Date.parse(e.created_at);
    if (Number.isNaN(t) || t < start) continue;
    const i = Math.min(BUCKETS - 1, Math.floor((t - start) / (span / BUCKETS)));
    buckets[i]! += 1;
  }
  return buckets;
}

export const SPARK_W = 80;
export const SPARK_H = 20;

export function sparklinePoints(values: readonly number[]): [number, number][] {
  const m = Math.max(1, ...values);
  const n = values.length;
  return values.map((v, i) => [n === 1 ? SPARK_W : (i * SPARK_W) / (n - 1), SPARK_H - (v / m) * 18 - 1]);
}

export function age(iso: string, now: number): string {
  const t = Date.parse(iso);
  if (Number.isNaN(t)) return iso;
  const s = Math.max(0, Math.floor((now - t) / 1000));
  if (s < 60) return `${s}s ago`;
  if (s < 3_600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86_400) return `${Math.floor(s / 3_600)}h ago`;
  return `${Math.floor(s / 86_400)}d ago`;
}

export const shortId = (id: string | null | undefined) => (id ? id.slice(0, 8) : 'unknown');

const isFatal = (e: EventRow) => e.metadata?.fatal === true;

/** The crash's own words: its message, else the tail of its error output. */
export function crashMessage(e: EventRow, limit: number): string {
  const meta = e.metadata ?? {};
  if (typeof meta.message === 'string' && meta.message !== '') return meta.message.slice(0, limit);
  const tail = meta.stderrTail;
  const text = Array.isArray(tail) ? tail.join(' ') : typeof tail === 'string' ? tail : '';
  return text !== '' ? text.slice(0, limit) : '(no message)';
}

export interface CrashAlert {
  title: string;
  body: string;
  priority: 'urgent' | 'high';
  tags: string[];
}

export function crashAlert(e: EventRow): CrashAlert | null {
  let kind: string;
  let priority: CrashAlert['priority'];
  let tag: string;
  if (isFatal(e)) {
    kind = 'FATAL sidecar crash';
    priority = 'urgent';
    tag = 'rotating_light';
  } else if (e.action === 'react_error_boundary') {
    kind = 'React crash';
    priority = 'high';
    tag = 'warning';
  } else return null;
  return { title: `${kind} — user ${shortId(e.user_id)}`, body: crashMessage(e, 240), priority, tags: [tag] };
}

/**
 * Remembers which crashes were seen. The first list after a (re)start only sets the baseline;
 * later lists give the alerts for crashes not yet seen. A crash older than every window listed so
 * far was only revealed by a wider window, not newly made, so it is marked without an alert.
 */
export class CrashAlertTracker {
  private seen = new Set<string>();
  private baselined = false;
  private horizon = Number.NEGATIVE_INFINITY;

  restart(): void {
    this.seen = new Set();
    this.baselined = false;
    this.horizon = Number.NEGATIVE_INFINITY;
  }

  /** `windowStart`: the earliest time (ms) the list covers. */
  next(crashes: readonly EventRow[], windowStart = Number.NEGATIVE_INFINITY): CrashAlert[] {
    if (!this.baselined) {
      for (const c of crashes) this.seen.add(c.id);
      this.baselined = true;
      this.horizon = windowStart;
      return [];
    }
    const alerts: CrashAlert[] = [];
    for (const c of crashes) {
      if (this.seen.has(c.id)) continue;
      this.seen.add(c.id);
      if (Date.parse(c.created_at) < this.horizon) continue;
      const alert = crashAlert(c);
      if (alert) alerts.push(alert);
    }
    this.horizon = Math.min(this.horizon, windowStart);
    return alerts;
  }
}

function csvCell(value: string): string {
  return /[",\r\n]/.test(value) ? `"${value.replace(/"/g, '""')}"` : value;
}

export function eventsCsv(events: readonly EventRow[]): string {
  const header = [
    'created_at',
    'user_id',
    'session_id',
    'action',
    'entity_type',
    'entity_id',
    'metadata_json',
  ];
  const lines = [header.join(',')];
  for (const e of events) {
    let meta = '';
    if (e.metadata !== undefined && e.metadata !== null) {
      try {
        meta = JSON.stringify(e.metadata) ?? '';
      } catch {
        meta = '';
      }
    }
    lines.push(
      [e.created_at, e.user_id, e.session_id, e.action, e.entity_type ?? '', e.entity_id ?? '', meta]
        .map((v) => csvCell(String(v ?? '')))
        .join(','),
    );
  }
  return lines.join('\n');
}

export function csvFileName(now: Date): string {
  return `tq-events-${now.toISOString().slice(0, 19)}.csv`;
}

export function userEmail(events: readonly EventRow[]): string | null {
  for (const e of events) {
    const m = e.metadata ?? {};
    if (typeof m.email === 'string' && m.email) return m.email;
    if (typeof m.user_email === 'string' && m.user_email) return m.user_email;
  }
  return null;
}
