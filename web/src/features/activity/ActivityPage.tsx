import './activity.css';

import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import type { PostingCampaign } from '../../shared/campaigns/campaign';
import { CampaignCard } from '../../shared/campaigns/CampaignCard';
import { getBackendProjectUrl } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { confirmDialog } from '../../shared/ipc/plugins';
import { errorText } from '../../shared/lib/errors';
import { textOf, type ListingRecord } from '../../shared/listings/types';
import { runLabel } from '../../shared/posting/history';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { DOM_SIGNALS, STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson, removeKey, writeJson } from '../../shared/stores/webStorage';
import {
  applyProgress,
  isStuck,
  leaderboard,
  permissionNetwork,
  postedAge,
  rateColour,
  responseDuration,
  retryAll,
  type HistoryEntry,
  type NetworkRow,
  type PermissionRequest,
  type ProgressEvent,
  type QueueRow,
} from './activityRules';
import {
  activitySources,
  cancelRunningBatch,
  type ActivityCampaign,
  type ActivityLock,
} from './activitySources';

const TICK_MS = 30_000;
const TOP = 5;
const HISTORY_SHOWN = 20;
const PERMISSION_QUERY =
  '/rest/v1/permission_requests?select=id,granter_email,granter_name,status,scope,created_at,responded_at,expires_at,approval_expires_at,listing_address&order=created_at.desc&limit=500';

interface ScheduledPost {
  id?: string;
  scheduledFor?: string;
  status?: string;
  listingCount?: number;
  listings?: unknown[];
  repeat?: string;
}

const STATUS_CHIP: Record<string, [string, string]> = {
  pending: ['Pending', 'var(--warning)'],
  in_progress: ['In Progress', 'var(--accent)'],
  completed: ['Completed', 'var(--success)'],
  failed: ["Didn't post", 'var(--danger)'],
};

const QUEUE_TEXT: Record<QueueRow['status'], string> = {
  pending: 'Queued',
  posting: 'Posting...',
  success: 'Posted',
  error: "Didn't post",
  cancelled: 'Cancelled',
};

const readHistory = () => {
  const v = readJson<unknown>(STORED_KEYS.postingHistory, []);
  return Array.isArray(v) ? (v as HistoryEntry[]) : [];
};
const readSchedule = () => {
  const v = readJson<unknown>(STORED_KEYS.scheduledPosts, []);
  return Array.isArray(v) ? (v as ScheduledPost[]) : [];
};
const when = (iso: string | undefined) => {
  const at = iso ? new Date(iso) : null;
  return at && !Number.isNaN(at.getTime())
    ? at.toLocaleString('en-US', {
        month: 'numeric',
        day: 'numeric',
        year: 'numeric',
        hour: 'numeric',
        minute: '2-digit',
      })
    : '';
};

function Section({ title, count, children }: { title: string; count?: number; children: ReactNode }) {
  return (
    <section className="activity-section" aria-label={title}>
      <h2>
        {title} {count !== undefined && count > 0 && <span className="badge">{count}</span>}
      </h2>
      {children}
    </section>
  );
}

export default function ActivityPage() {
  const navigate = useNavigate();
  const shown = useLocation().pathname === '/activity';
  const { accessToken } = useAuth();
  const listings = useListingsStore((s) => s.mlsListings);
  const [now, setNow] = useState(() => Date.now());
  const [lock, setLock] = useState<ActivityLock | null>(() => activitySources().readPostingLock());
  const [rows, setRows] = useState<QueueRow[]>([]);
  const [progress, setProgress] = useState<{ current?: number; total?: number; message?: string }>({});
  const [cancelling, setCancelling] = useState(false);
  const [history, setHistory] = useState(readHistory);
  const [schedule, setSchedule] = useState(readSchedule);
  const [campaigns, setCampaigns] = useState<ActivityCampaign[]>(() => activitySources().readCampaigns());
  const [allBoard, setAllBoard] = useState(false);
  const [allNetwork, setAllNetwork] = useState(false);
  const [expanded, setExpanded] = useState<string | null>(null);
  const [network, setNetwork] = useState<{
    loading: boolean;
    error: string | null;
    rows: NetworkRow[] | null;
  }>({
    loading: false,
    error: null,
    rows: null,
  });

  // The background runner and the Campaigns page change campaigns while this page stays mounted.
  useEffect(
    () => activitySources().subscribeCampaigns(() => setCampaigns(activitySources().readCampaigns())),
    [],
  );

  const syncLock = useCallback(() => {
    const current = activitySources().readPostingLock();
    setLock(current);
    if (current) {
      const addresses = current.listingAddresses;
      if (addresses)
        setRows((previous) =>
          previous.length > 0
            ? previous
            : Object.entries(addresses).map(([key, address]) => ({
                key,
                address: String(address),
                status: 'pending' as const,
                since: Date.now(),
              })),
        );
    } else {
      setProgress({});
      setCancelling(false);
      setRows([]);
      setSchedule(readSchedule());
      setHistory(readHistory());
    }
  }, []);

  useEffect(() => {
    syncLock();
    const onHistory = () => setHistory(readHistory());
    window.addEventListener(DOM_SIGNALS.postingLockChanged, syncLock);
    window.addEventListener(DOM_SIGNALS.postingHistoryUpdated, onHistory);
    let unlisten: (() => void) | null = null;
    let gone = false;
    ipc_api
      .onPostProgress((payload) => {
        const event = (payload ?? {}) as ProgressEvent & { current?: number; total?: number };
        setProgress((p) => ({
          current: typeof event.current === 'number' ? event.current : p.current,
          total: typeof event.total === 'number' ? event.total : p.total,
          message: typeof event.message === 'string' ? event.message : p.message,
        }));
        setRows((r) => applyProgress(r, event, Date.now()));
      })
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
      window.removeEventListener(DOM_SIGNALS.postingLockChanged, syncLock);
      window.removeEventListener(DOM_SIGNALS.postingHistoryUpdated, onHistory);
    };
  }, [syncLock]);

  useEffect(() => {
    if (!lock) return;
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [lock]);

  const loadNetwork = useCallback(async () => {
    if (!accessToken) return;
    setNetwork((n) => ({ ...n, loading: true, error: null }));
    try {
      const config = await ipc_api.getConfig().catch(() => null);
      const anonKey = config?.supabaseAnonKey;
      if (!anonKey) throw new Error("Couldn't load config — try Settings → Data → Repair App.");
      const base = config?.supabaseUrl?.replace(/\/+$/, '') || getBackendProjectUrl();
      const response = await fetch(`${base}${PERMISSION_QUERY}`, {
        headers: { Authorization: `Bearer ${accessToken}`, apikey: anonKey, 'Accept-Profile': 'public' },
      });
      if (!response.ok) throw new Error(`permission_requests fetch failed: HTTP ${response.status}`);
      const body: unknown = await response.json();
      setNetwork({
        loading: false,
        error: null,
        rows: permissionNetwork(Array.isArray(body) ? (body as PermissionRequest[]) : []),
      });
    } catch (e) {
      setNetwork({
        loading: false,
        error: errorText(e) || "Couldn't load your permission network",
        rows: null,
      });
    }
  }, [accessToken]);

  // The page stays mounted from boot; the network is asked for when the agent opens the page.
  useEffect(() => {
    if (shown) void loadNetwork();
  }, [shown, loadNetwork]);

  const board = useMemo(() => leaderboard(history), [history]);
  const retry = useMemo(() => retryAll(history, now), [history, now]);
  const byId = useMemo(
    () => new Map(listings.map((l) => [textOf(l.id) || String(l.id ?? ''), l])),
    [listings],
  );
  const byAddress = useMemo(
    () => new Map(listings.map((l) => [textOf(l.address).trim().toLowerCase(), l])),
    [listings],
  );
  // History keeps addresses where a listing id is expected; either finds the listing.
  const listingOf = (key: string): ListingRecord | undefined =>
    byId.get(key) ?? byAddress.get(key.trim().toLowerCase());

  const total = progress.total ?? lock?.totalPosts ?? rows.length;
  const current = progress.current ?? 0;
  const runType =
    lock?.type === 'campaign' && lock.sourceName
      ? `Campaign: ${lock.sourceName}`
      : lock?.type === 'scheduled'
        ? 'Scheduled'
        : 'Manual';
  const pendingScheduled = schedule.filter((s) => s.status === 'pending').length;
  const activeCampaigns = campaigns.filter((c) => c.status === 'active').length;

  const removeScheduled = (entry: ScheduledPost) => {
    const next = readSchedule().filter((s) => s.id !== entry.id);
    writeJson(STORED_KEYS.scheduledPosts, next);
    setSchedule(next);
  };

  const writeHistory = (next: HistoryEntry[]) => {
    writeJson(STORED_KEYS.postingHistory, next);
    setHistory(next);
  };

  const clearHistory = async () => {
    const n = history.length;
    const ok = await confirmDialog(
      `Clear all ${n} posting history ${n === 1 ? 'entry' : 'entries'}? This cannot be undone.`,
      { kind: 'warning' },
    ).catch(() => false);
    if (!ok) return;
    removeKey(STORED_KEYS.postingHistory);
    setHistory([]);
  };

  const deleteCampaign = async (c: ActivityCampaign) => {
    const ok = await confirmDialog('Delete this campaign? This cannot be undone.', { kind: 'warning' }).catch(
      () => false,
    );
    if (!ok) return;
    activitySources().removeCampaign(c.id);
    setCampaigns(activitySources().readCampaigns());
  };

  const sortedSchedule = [...schedule].sort(
    (a, b) => (Date.parse(b.scheduledFor ?? '') || 0) - (Date.parse(a.scheduledFor ?? '') || 0),
  );
  const boardShown = allBoard ? board : board.slice(0, TOP);
  const networkRows = network.rows ?? [];
  const networkShown = allNetwork ? networkRows : networkRows.slice(0, TOP);
  const boardPosts = board.reduce((n, r) => n + r.totalPosts, 0);
  const boardOk = board.reduce((n, r) => n + r.successPosts, 0);

  return (
    <div className="activity-page" data-testid="page-activity">
      <h1>Activity</h1>

      <Section title="Active Queue" count={rows.length}>
        {lock ? (
          <div className="activity-queue">
            <div className="activity-queue-head">
              <span className="spinner small" />
              <strong>
                {cancelling
                  ? 'Cancelling...'
                  : `Posting in progress — ${Math.max(0, total - current)} remaining`}
              </strong>
              <span className="muted">{runType}</span>
              <button
                type="button"
                className="btn-danger"
                disabled={cancelling}
                onClick={() => {
                  setCancelling(true);
                  cancelRunningBatch();
                }}
              >
                Cancel
              </button>
            </div>
            <div className="activity-progress">
              <div style={{ width: `${total > 0 ? Math.min(100, (current / total) * 100) : 0}%` }} />
            </div>
            {rows.map((row) => {
              const stuck = isStuck(row, now);
              return (
                <div
                  key={row.key}
                  className={stuck ? 'activity-row stuck' : 'activity-row'}
                  data-testid={`queue-${row.key}`}
                >
                  <span>{row.address || row.key}</span>
                  <span className={`queue-status ${row.status}`}>
                    {stuck
                      ? row.status === 'pending'
                        ? 'Stuck — pending'
                        : 'Stuck — posting'
                      : QUEUE_TEXT[row.status]}
                  </span>
                  {stuck && (
                    <button
                      type="button"
                      className="btn-secondary"
                      title="Mark this row as failed so the rest of the queue can continue"
                      onClick={() =>
                        setRows((r) =>
                          r.map((x) =>
                            x.key === row.key
                              ? {
                                  ...x,
                                  status: 'error',
                                  message: 'Reset by user — was stuck',
                                  since: Date.now(),
                                }
                              : x,
                          ),
                        )
                      }
                    >
                      Reset
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        ) : (
          <p className="muted">No active posting right now</p>
        )}
      </Section>

      <Section title="Scheduled" count={pendingScheduled}>
        {sortedSchedule.length === 0 ? (
          <p className="muted">No scheduled posts</p>
        ) : (
          sortedSchedule.map((s, i) => {
            const chip = STATUS_CHIP[s.status ?? ''];
            const n = s.listingCount ?? s.listings?.length ?? 0;
            return (
              <div key={s.id ?? i} className="activity-row">
                <span>{when(s.scheduledFor)}</span>
                <span>{n} listing(s)</span>
                {s.repeat && s.repeat !== 'once' && (
                  <span className="badge badge-info">{s.repeat}x each</span>
                )}
                {chip && (
                  <span className="badge" style={{ color: chip[1] }}>
                    {chip[0]}
                  </span>
                )}
                {s.status === 'pending' && (
                  <button type="button" className="btn-secondary" onClick={() => removeScheduled(s)}>
                    Cancel
                  </button>
                )}
              </div>
            );
          })
        )}
      </Section>

      <Section title="Campaigns" count={activeCampaigns}>
        {campaigns.length === 0 ? (
          <div>
            <p className="muted">No campaigns yet</p>
            <button type="button" className="btn-primary" onClick={() => navigate('/campaigns')}>
              Create Campaign
            </button>
          </div>
        ) : (
          campaigns.map((c) => (
            <div key={c.id} data-testid={`campaign-${c.id}`}>
              <CampaignCard
                campaign={c as unknown as PostingCampaign}
                onToggle={() => {
                  activitySources().updateCampaign(c.id, {
                    status: c.status === 'active' ? 'paused' : 'active',
                  });
                  setCampaigns(activitySources().readCampaigns());
                }}
                onEdit={() => navigate('/campaigns', { state: { editId: c.id } })}
                onDelete={() => void deleteCampaign(c)}
              />
            </div>
          ))
        )}
      </Section>

      <Section title="Most-Posted Listings">
        {board.length === 0 ? (
          <p className="muted">
            No posting data yet — your leaderboard will fill in after your first batch posts.
          </p>
        ) : (
          <>
            <p className="muted">
              {board.length} listings · {boardPosts} total posts · {Math.round((boardOk / boardPosts) * 100)}%
              posted OK
            </p>
            {boardShown.map((row, i) => {
              const listing = listingOf(row.listingId);
              const photo = listing && Array.isArray(listing.photo_urls) ? textOf(listing.photo_urls[0]) : '';
              return (
                <div key={row.listingId} className="activity-row" data-testid={`board-${i + 1}`}>
                  <span>{i + 1}.</span>
                  {photo ? (
                    <img src={photo} alt="" width={40} height={30} />
                  ) : (
                    <span className="activity-thumb" />
                  )}
                  <span className="activity-grow">
                    <strong>{textOf(listing?.address) || row.listingId}</strong>
                    <span className="muted small">
                      {' '}
                      {textOf(listing?.city) || '—'} · last posted {postedAge(row.lastPostedAt, now)}
                    </span>
                  </span>
                  <span>{row.totalPosts} post(s)</span>
                  <span style={{ color: rateColour(row.successRate) }}>
                    {Math.round(row.successRate * 100)}% posted OK
                  </span>
                </div>
              );
            })}
            {board.length > TOP && (
              <button type="button" className="btn-link" onClick={() => setAllBoard((v) => !v)}>
                {allBoard ? 'Show top 5 only' : `Show all ${board.length}`}
              </button>
            )}
          </>
        )}
      </Section>

      <Section title="Your Permission Network">
        {network.loading && network.rows === null ? (
          <p className="muted">Loading your permission network…</p>
        ) : network.error ? (
          <p className="activity-error">{network.error}</p>
        ) : networkRows.length === 0 ? (
          <p className="muted">
            No permission requests sent yet. When you ask other agents for permission to market their
            listings, the agents who say yes show up here — sorted by how reliably they grant.
          </p>
        ) : (
          <>
            <p className="muted">
              {networkRows.length} agents asked · {networkRows.reduce((n, r) => n + r.approved, 0)} grants
              received
              {(() => {
                const blanket = networkRows.filter((r) => r.hasBlanket).length;
                return blanket > 0 ? ` · ${blanket} blanket scopes` : '';
              })()}
            </p>
            {networkShown.map((row, i) => (
              <div key={row.email} className="activity-row" data-testid={`network-${i + 1}`}>
                <span>{i + 1}.</span>
                <span className="activity-grow">
                  <strong>{row.name}</strong>{' '}
                  {row.hasBlanket && (
                    <span
                      className="badge badge-success"
                      title="Granted blanket permission — covers multiple listings or the whole brokerage"
                    >
                      BLANKET
                    </span>
                  )}
                  <span className="muted small">
                    {' '}
                    {row.email} · {row.totalRequests} ask(s)
                    {row.meanResponseMs > 0 ? ` · responds in ${responseDuration(row.meanResponseMs)}` : ''}
                  </span>
                </span>
                <span style={{ color: rateColour(row.approvalRate) }}>
                  {Math.round(row.approvalRate * 100)}% yes
                </span>
                <span>{row.approved} approved</span>
              </div>
            ))}
            {networkRows.length > TOP && (
              <button type="button" className="btn-link" onClick={() => setAllNetwork((v) => !v)}>
                {allNetwork ? 'Show top 5 only' : `Show all ${networkRows.length}`}
              </button>
            )}
          </>
        )}
        {accessToken && !network.loading && (
          <button type="button" className="btn-secondary" onClick={() => void loadNetwork()}>
            Refresh
          </button>
        )}
      </Section>

      {retry.ids.length > 0 && (
        <div className="activity-retry" role="status">
          <div>
            <strong>
              {retry.ids.length} listing(s) failed across {retry.sessions} session(s) (last 14 days)
            </strong>
            <p className="muted small">
              Retry all in one batch — duplicates de-duped to a single posting attempt per listing.
            </p>
          </div>
          <button
            type="button"
            className="btn-primary"
            onClick={() =>
              navigate('/posting', { state: { selectedIds: retry.ids, source: '/activity:retry-all' } })
            }
          >
            Retry all {retry.ids.length}
          </button>
        </div>
      )}

      <Section title="Recent History" count={history.length}>
        {history.length === 0 ? (
          <p className="muted">No posting history yet</p>
        ) : (
          <>
            <button type="button" className="btn-secondary" onClick={() => void clearHistory()}>
              Clear All ({history.length})
            </button>
            {history.slice(0, HISTORY_SHOWN).map((entry, i) => {
              const key = entry.id ?? String(i);
              const retryable = Array.isArray(entry.retryableIds) ? entry.retryableIds : [];
              return (
                <div key={key} className="activity-history" data-testid={`history-${i}`}>
                  <div className="activity-row">
                    <button
                      type="button"
                      className="btn-link"
                      onClick={() => setExpanded((e) => (e === key ? null : key))}
                      disabled={!entry.listings?.length}
                    >
                      {when(entry.date)}
                    </button>
                    <span>{entry.successCount ?? 0} posted</span>
                    <span>{entry.failedCount ?? 0} failed</span>
                    <span>{entry.cancelledCount ?? 0} skipped</span>
                    {(entry.reviewCount ?? 0) > 0 && <span>{entry.reviewCount} to check</span>}
                    {runLabel(entry.run) !== '' && <span>{runLabel(entry.run)}</span>}
                    {retryable.length > 0 && (
                      <button
                        type="button"
                        className="btn-secondary"
                        onClick={() =>
                          navigate('/posting', { state: { selectedIds: retryable, source: '/activity' } })
                        }
                      >
                        Retry {retryable.length}
                      </button>
                    )}
                    <button
                      type="button"
                      className="btn-secondary"
                      title="Remove"
                      aria-label="Remove"
                      onClick={() => writeHistory(history.filter((_, j) => j !== i))}
                    >
                      ×
                    </button>
                  </div>
                  {expanded === key && (
                    <ul className="activity-listings">
                      {(entry.listings ?? []).map((l, j) => (
                        <li key={j} className={`queue-status ${l.status ?? ''}`}>
                          {l.status === 'success'
                            ? '✓'
                            : l.status === 'failed'
                              ? '✗'
                              : l.status === 'needs_review'
                                ? '?'
                                : l.status === 'posting'
                                  ? '◌'
                                  : '–'}{' '}
                          {l.address}
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              );
            })}
          </>
        )}
      </Section>
    </div>
  );
}
