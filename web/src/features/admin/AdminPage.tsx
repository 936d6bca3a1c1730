import { Fragment, useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { ipc_api } from '../../shared/ipc/api';
import { saveFile } from '../../shared/lib/download';
import { errorText } from '../../shared/lib/errors';
import type { EventRow } from '../../shared/telemetry/eventLogger';
import {
  activeUsers,
  aiStats,
  crashEvents,
  fetchRecentEvents,
  healthColour,
  postStats,
  userHealth,
} from '../../shared/telemetry/eventLogReader';
import {
  age,
  crashMessage,
  CrashAlertTracker,
  csvFileName,
  eventsCsv,
  shortId,
  sparklinePoints,
  SPARK_H,
  SPARK_W,
  trendBuckets,
  userEmail,
  WINDOWS,
} from './adminRules';
import { useToast } from '../../shared/ui/Toast';
import { readTopic, saveTopic, sendPush } from './ntfy';
import './admin.css';

const REFRESH_MS = 10_000;
const CLOCK_MS = 30_000;
const ACTIVE_WINDOW_MS = 300_000;
const TONES = { green: '#16a34a', yellow: '#eab308', red: '#dc2626', neutral: '#6b7280' } as const;
type Tone = keyof typeof TONES;
const COLOUR_ORDER = { red: 0, yellow: 1, green: 2 } as const;

function Sparkline({ values, tone, label }: { values: number[]; tone: Tone; label: string }) {
  const points = sparklinePoints(values);
  const line = points.map(([x, y]) => `${x},${y}`).join(' ');
  const first = points[0]?.[0] ?? 0;
  const last = points.at(-1)?.[0] ?? SPARK_W;
  return (
    <svg width={SPARK_W} height={SPARK_H} role="img" aria-label={`${label} trend`}>
      <polygon
        points={`${first},${SPARK_H} ${line} ${last},${SPARK_H}`}
        fill={TONES[tone]}
        fillOpacity={0.15}
      />
      <polyline points={line} fill="none" stroke={TONES[tone]} strokeWidth={1.5} />
    </svg>
  );
}

function Tile(props: { label: string; value: string; sub: string; tone: Tone; trend: number[] }) {
  return (
    <div className="card admin-tile" data-tone={props.tone} data-testid={`tile-${props.label}`}>
      <div className="admin-tile-label">{props.label}</div>
      <div className="admin-tile-value" style={{ color: TONES[props.tone] }}>
        {props.value}
      </div>
      <div className="admin-tile-sub">{props.sub}</div>
      <Sparkline values={props.trend} tone={props.tone} label={props.label} />
    </div>
  );
}

const json = (value: unknown) => {
  try {
    return JSON.stringify(value ?? {}, null, 2);
  } catch {
    return '';
  }
};

export default function AdminPage() {
  const { isAdmin, accessToken } = useAuth();
  const { showToast } = useToast();
  const [anonKey, setAnonKey] = useState<string | null>(null);
  const [configError, setConfigError] = useState<string | null>(null);
  const [hours, setHours] = useState(6);
  const [events, setEvents] = useState<EventRow[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [refreshedAt, setRefreshedAt] = useState<number | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const [openStack, setOpenStack] = useState<string | null>(null);
  const [timelineUser, setTimelineUser] = useState<string | null>(null);
  const [topic, setTopic] = useState(readTopic);
  const [storedTopic, setStoredTopic] = useState(readTopic);
  const [showSettings, setShowSettings] = useState(false);
  const [saved, setSaved] = useState(false);
  const [pushResult, setPushResult] = useState<boolean | null>(null);
  const tracker = useRef(new CrashAlertTracker());
  // Where the listed events begin; null until a load has succeeded, so a failed first load is no
  // baseline for the alerts.
  const listedFrom = useRef<number | null>(null);
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;

  useEffect(() => {
    if (!isAdmin) return;
    let live = true;
    ipc_api.getConfig().then(
      (c) => live && setAnonKey(c.supabaseAnonKey ?? ''),
      (e: unknown) => live && setConfigError(`Failed to load config: ${errorText(e)}`),
    );
    return () => {
      live = false;
    };
  }, [isAdmin]);

  // One load per tick; an answer for an older window or a closed page is dropped.
  useEffect(() => {
    if (!isAdmin || anonKey === null) return;
    let current = true;
    let running = false;
    const load = async () => {
      if (running) return;
      running = true;
      try {
        const rows = await fetchRecentEvents(tokenRef.current ?? '', anonKey, {
          hoursBack: hours,
          limit: 500,
        });
        if (!current) return;
        listedFrom.current = Date.now() - hours * 3_600_000;
        setEvents(rows);
        setError(null);
        setRefreshedAt(Date.now());
        setNow(Date.now());
      } catch (e) {
        if (current) setError(errorText(e));
      } finally {
        running = false;
        if (current) setLoaded(true);
      }
    };
    void load();
    const timer = setInterval(() => void load(), REFRESH_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [isAdmin, anonKey, hours]);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);

  const crashes = useMemo(() => crashEvents(events), [events]);

  useEffect(() => {
    if (!storedTopic || listedFrom.current === null) return;
    for (const alert of tracker.current.next(crashes, listedFrom.current)) {
      void sendPush({ title: alert.title, body: alert.body, priority: alert.priority, tags: alert.tags });
    }
  }, [crashes, storedTopic]);

  useEffect(() => {
    if (!saved) return;
    const t = setTimeout(() => setSaved(false), 2_000);
    return () => clearTimeout(t);
  }, [saved]);

  const exportCsv = useCallback(() => {
    const blob = new Blob([eventsCsv(events)], { type: 'text/csv;charset=utf-8' });
    void saveFile(blob, csvFileName(new Date()), showToast);
  }, [events, showToast]);

  if (!isAdmin) {
    return (
      <div className="admin-page" data-testid="page-admin">
        <h1>Not found</h1>
        <p>This page does not exist.</p>
      </div>
    );
  }
  if (configError) {
    return (
      <div className="admin-page" data-testid="page-admin">
        <p role="alert">{configError}</p>
      </div>
    );
  }
  if (!loaded) {
    return (
      <div className="admin-page" data-testid="page-admin">
        <p>Loading admin dashboard…</p>
      </div>
    );
  }

  const active = activeUsers(events, 5, now).sort((a, b) => b.eventCount - a.eventCount);
  const recentCount = events.filter((e) => now - Date.parse(e.created_at) <= ACTIVE_WINDOW_MS).length;
  const posts = postStats(events);
  const ai = aiStats(events);
  const health = userHealth(events)
    .map((h) => ({ ...h, colour: healthColour(h) }))
    .sort((a, b) => COLOUR_ORDER[a.colour] - COLOUR_ORDER[b.colour] || b.crashes - a.crashes)
    .slice(0, 20);
  const postTone: Tone =
    posts.succeeded > 0 && posts.failed === 0 ? 'green' : posts.failed > posts.succeeded ? 'red' : 'neutral';
  const of = (action: string) => events.filter((e) => e.action === action);
  const userEvents = timelineUser ? events.filter((e) => e.user_id === timelineUser) : [];
  const userSummary = timelineUser ? userHealth(userEvents)[0] : undefined;

  return (
    <div className="admin-page" data-testid="page-admin">
      <header className="admin-header">
        <div>
          <h1>Control Center</h1>
          <p className="admin-sub">
            {events.length} events in the last {hours}h · refreshed{' '}
            {refreshedAt === null ? 'loading…' : age(new Date(refreshedAt).toISOString(), now)}
            {error ? <span className="admin-error"> · {error}</span> : null}
          </p>
        </div>
        <div className="admin-controls">
          <button type="button" className="btn-secondary" disabled={events.length === 0} onClick={exportCsv}>
            Export CSV
          </button>
          <label>
            Window:{' '}
            <select value={hours} onChange={(e) => setHours(Number(e.target.value))}>
              {WINDOWS.map(([h, label]) => (
                <option key={h} value={h}>
                  {label}
                </option>
              ))}
            </select>
          </label>
        </div>
      </header>

      <div className="admin-tiles">
        <Tile
          label="Active now"
          value={String(active.length)}
          sub={`last 5 min · ${recentCount} events`}
          tone={active.length > 0 ? 'green' : 'neutral'}
          trend={trendBuckets(events, hours, now)}
        />
        <Tile
          label="Crashes"
          value={String(crashes.length)}
          sub={`last ${hours}h`}
          tone={crashes.length === 0 ? 'green' : crashes.length < 3 ? 'yellow' : 'red'}
          trend={trendBuckets(crashes, hours, now)}
        />
        <Tile
          label="Posts"
          value={`${posts.succeeded}/${posts.started}`}
          sub={
            posts.started > 0
              ? `${Math.round((posts.succeeded / posts.started) * 100)}% success · ${posts.failed} failed`
              : 'no posts'
          }
          tone={postTone}
          trend={trendBuckets(of('post.succeeded'), hours, now)}
        />
        <Tile
          label="AI gen"
          value={String(ai.completed)}
          sub={`${ai.started} started · ${ai.started - ai.completed} unfinished`}
          tone="neutral"
          trend={trendBuckets(of('ai.generate_completed'), hours, now)}
        />
      </div>

      <section className="card">
        <h2>Active users (last 5 min)</h2>
        {active.length === 0 ? (
          <p>No active users right now.</p>
        ) : (
          <table className="admin-table">
            <thead>
              <tr>
                <th>User</th>
                <th>Last action</th>
                <th>When</th>
                <th>Events</th>
              </tr>
            </thead>
            <tbody>
              {active.map((u) => (
                <tr key={u.userId}>
                  <td>
                    <button
                      type="button"
                      className="admin-link"
                      title="Open user timeline"
                      onClick={() => setTimelineUser(u.userId)}
                    >
                      {shortId(u.userId)}
                    </button>
                  </td>
                  <td>{u.lastAction}</td>
                  <td>{age(u.lastEventAt, now)}</td>
                  <td>{u.eventCount}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>

      <section className="card">
        <h2>Customer health</h2>
        {health.length === 0 ? (
          <p>No users yet in this window.</p>
        ) : (
          <table className="admin-table" data-testid="customer-health">
            <thead>
              <tr>
                <th>User</th>
                <th>Status</th>
                <th>Crashes</th>
                <th>Posts ✓/✗</th>
                <th>Last seen</th>
              </tr>
            </thead>
            <tbody>
              {health.map((h) => (
                <tr key={h.userId} data-user={h.userId}>
                  <td>
                    <button
                      type="button"
                      className="admin-link"
                      title="Open user timeline"
                      onClick={() => setTimelineUser(h.userId)}
                    >
                      {shortId(h.userId)}
                    </button>
                  </td>
                  <td>
                    <span className="admin-dot" style={{ background: TONES[h.colour] }} /> {h.colour}
                  </td>
                  <td>{h.crashes}</td>
                  <td>
                    {h.postSuccesses}/{h.postFails}
                  </td>
                  <td>{age(h.lastSeenAt, now)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
      </section>

      <section className="card">
        <h2>Recent crashes ({crashes.length})</h2>
        {crashes.length === 0 ? (
          <p>✓ Zero crashes in this window. Healthy.</p>
        ) : (
          <table className="admin-table">
            <thead>
              <tr>
                <th>When</th>
                <th>User</th>
                <th>Kind</th>
                <th>Message</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {crashes.slice(0, 50).map((c) => (
                <Fragment key={c.id}>
                  <tr>
                    <td>{age(c.created_at, now)}</td>
                    <td>{shortId(c.user_id)}</td>
                    <td>
                      {c.action === 'sidecar_crashed' ? (
                        <span style={{ color: 'var(--danger)' }}>
                          sidecar{c.metadata?.fatal === true ? ' (fatal)' : ''}
                        </span>
                      ) : (
                        <span style={{ color: '#eab308' }}>react</span>
                      )}
                    </td>
                    <td>{crashMessage(c, 200)}</td>
                    <td>
                      <button
                        type="button"
                        className="admin-link"
                        onClick={() => setOpenStack(openStack === c.id ? null : c.id)}
                      >
                        {openStack === c.id ? 'Hide' : 'Stack'}
                      </button>
                    </td>
                  </tr>
                  {openStack === c.id ? (
                    <tr>
                      <td colSpan={5}>
                        <pre>{json(c.metadata)}</pre>
                      </td>
                    </tr>
                  ) : null}
                </Fragment>
              ))}
            </tbody>
          </table>
        )}
      </section>

      <section className="card">
        <h2>
          Phone alerts{storedTopic ? ' ✓' : ' — not configured'}{' '}
          <button type="button" className="admin-link" onClick={() => setShowSettings((v) => !v)}>
            {showSettings ? 'Hide settings' : 'Show settings'}
          </button>
        </h2>
        {showSettings ? (
          <div className="admin-alerts">
            <p className="admin-sub">
              Install the ntfy app on your phone, subscribe to a topic name only you know, and paste it here.
              Anyone who knows the topic can read the alerts, so treat it like a password.
            </p>
            <input
              aria-label="Alert topic"
              value={topic}
              onChange={(e) => setTopic(e.target.value)}
              placeholder="topic name"
            />
            <button
              type="button"
              className="btn-primary"
              onClick={() => {
                setStoredTopic(saveTopic(topic));
                tracker.current.restart();
                setSaved(true);
              }}
            >
              {saved ? '✓ Saved' : 'Save'}
            </button>
            <button
              type="button"
              className="btn-secondary"
              disabled={topic.trim() === ''}
              onClick={() =>
                void sendPush({
                  title: 'Test alert from Control Center',
                  body: 'If you see this on your phone, alerts are wired up.',
                  priority: 'default',
                  tags: ['white_check_mark'],
                }).then(setPushResult)
              }
            >
              Test
            </button>
            {pushResult === true ? <p>✓ Push sent. Check your phone.</p> : null}
            {pushResult === false ? (
              <p>✗ Push failed — verify the topic is correct and you have internet.</p>
            ) : null}
          </div>
        ) : null}
      </section>

      <section className="card">
        <h2>Live event tail (last 100)</h2>
        <div className="admin-tail" data-testid="event-tail">
          {events.slice(0, 100).map((e) => (
            <div key={e.id}>
              {age(e.created_at, now)} {shortId(e.user_id)} {e.action}
              {e.entity_type ? ` · ${e.entity_type}/${(e.entity_id ?? '').slice(0, 8)}` : ''}
            </div>
          ))}
        </div>
      </section>

      {timelineUser ? (
        <div
          className="admin-timeline-backdrop"
          data-testid="timeline-backdrop"
          onClick={() => setTimelineUser(null)}
        >
          <div
            className="card admin-timeline"
            role="dialog"
            aria-label="User timeline"
            onClick={(e) => e.stopPropagation()}
          >
            <h2>User</h2>
            <p>
              <code>{timelineUser}</code>
            </p>
            {userEmail(userEvents) ? <p>{userEmail(userEvents)}</p> : null}
            <p>
              {userSummary ? healthColour(userSummary) : 'green'} · {userSummary?.crashes ?? 0} crashes ·{' '}
              {userSummary?.postSuccesses ?? 0}/{userSummary?.postFails ?? 0} posts
            </p>
            {userEvents.length === 0 ? (
              <p>No events from this user in the current window.</p>
            ) : (
              <>
                <h3>Action breakdown ({userEvents.length} events in window)</h3>
                <ul>
                  {[
                    ...userEvents.reduce(
                      (m, e) => m.set(e.action, (m.get(e.action) ?? 0) + 1),
                      new Map<string, number>(),
                    ),
                  ]
                    .sort((a, b) => b[1] - a[1])
                    .map(([action, n]) => (
                      <li key={action}>
                        {action} {n}
                      </li>
                    ))}
                </ul>
              </>
            )}
            <h3>Timeline (newest first)</h3>
            {userEvents.length === 0 ? (
              <p>No events.</p>
            ) : (
              userEvents.map((e) => (
                <div key={e.id} className="admin-timeline-row">
                  <strong>{e.action}</strong>{' '}
                  <span title={new Date(e.created_at).toLocaleString()}>{age(e.created_at, now)}</span>
                  {e.entity_type || e.entity_id ? (
                    <div>
                      {e.entity_type ?? ''} / {e.entity_id ?? ''}
                    </div>
                  ) : null}
                  <pre>{json(e.metadata)}</pre>
                </div>
              ))
            )}
            <button type="button" className="btn-secondary" onClick={() => setTimelineUser(null)}>
              Close
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
