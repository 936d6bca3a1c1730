import { useEffect, useRef, useState } from 'react';

import { comingSaturday, localDateText, shortWeekday, type EventSession } from './openHouseText';

export interface SessionRow {
  date: string;
  start: number;
  end: number;
}

const HOURS = Array.from({ length: 14 }, (_, i) => i + 9);

const hourLabel = (h: number) => `${h % 12 === 0 ? 12 : h % 12}${h < 12 ? 'am' : 'pm'}`;

function atHour(date: string, hour: number): Date {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(y!, (m ?? 1) - 1, d ?? 1, hour, 0, 0, 0);
}

export function rowsFromSessions(
  sessions: readonly EventSession[] | undefined,
  now = new Date(),
): SessionRow[] {
  if (!sessions || sessions.length === 0) return [{ date: comingSaturday(now), start: 11, end: 14 }];
  return sessions.map((s) => {
    const start = new Date(s.start);
    const end = new Date(s.end);
    return { date: localDateText(start), start: start.getHours(), end: end.getHours() };
  });
}

/** The valid rows (a date and a start before the end) as sessions, sorted by start. */
export function sessionsFromRows(rows: readonly SessionRow[]): EventSession[] {
  return rows
    .filter((r) => r.date !== '' && r.start < r.end)
    .map((r) => ({ start: atHour(r.date, r.start).toISOString(), end: atHour(r.date, r.end).toISOString() }))
    .sort((a, b) => Date.parse(a.start) - Date.parse(b.start));
}

export function SessionEditor({
  initial,
  onChange,
}: {
  initial: readonly EventSession[] | undefined;
  onChange: (sessions: EventSession[]) => void;
}) {
  const [rows, setRows] = useState<SessionRow[]>(() => rowsFromSessions(initial));
  const today = localDateText(new Date());
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;

  useEffect(() => {
    onChangeRef.current(sessionsFromRows(rows));
  }, [rows]);

  const update = (i: number, changes: Partial<SessionRow>) =>
    setRows((cur) => cur.map((r, j) => (j === i ? { ...r, ...changes } : r)));

  const addDay = () =>
    setRows((cur) => {
      const last = cur.at(-1)!;
      const next = atHour(last.date || today, 12);
      next.setDate(next.getDate() + 1);
      return [...cur, { date: localDateText(next), start: last.start, end: last.end }];
    });

  return (
    <div className="oh-sessions">
      <h3>Event sessions</h3>
      <p className="oh-muted">
        Open houses often run multiple days with different hours. Add a row per session.
      </p>
      {rows.map((r, i) => {
        const bad = r.end <= r.start;
        return (
          <div key={i} className={`oh-session-row${bad ? ' oh-bad' : ''}`} data-testid="session-row">
            <strong>Day {i + 1}</strong>
            <input
              className="input"
              type="date"
              aria-label={`Day ${i + 1} date`}
              min={today}
              value={r.date}
              onChange={(e) =>
                update(i, { date: e.target.value && e.target.value < today ? today : e.target.value })
              }
            />
            <select
              className="input"
              aria-label={`Day ${i + 1} start`}
              value={r.start}
              onChange={(e) => update(i, { start: Number(e.target.value) })}
            >
              {HOURS.map((h) => (
                <option key={h} value={h}>
                  {hourLabel(h)}
                </option>
              ))}
            </select>
            <select
              className="input"
              aria-label={`Day ${i + 1} end`}
              value={r.end}
              onChange={(e) => update(i, { end: Number(e.target.value) })}
            >
              {HOURS.map((h) => (
                <option key={h} value={h}>
                  {hourLabel(h)}
                </option>
              ))}
            </select>
            {r.date ? <span className="badge">{shortWeekday(atHour(r.date, 12).toISOString())}</span> : null}
            {rows.length > 1 ? (
              <button
                type="button"
                className="btn-secondary"
                title="Remove this session"
                onClick={() => setRows((cur) => cur.filter((_, j) => j !== i))}
              >
                Remove
              </button>
            ) : null}
            {bad ? <span className="oh-warning">End must be after start.</span> : null}
          </div>
        );
      })}
      <button type="button" className="btn-secondary" onClick={addDay}>
        + Add another day
      </button>
    </div>
  );
}
