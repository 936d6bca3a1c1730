import '../schedule/schedule.css';

import { useCallback, useEffect, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { CHROME_EXTENSIONS_URL, extensionStoreUrl, FACEBOOK_HOME_URL } from '../../shared/config/settings';
import { self_test, type SelfTestReport, type SelfTestResult } from '../../shared/health/selfTest';
import { ipc_api } from '../../shared/ipc/api';
import { TimeoutError } from '../../shared/ipc/lanes';
import { errorText } from '../../shared/lib/errors';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../../shared/stores/storedKeys';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { Modal } from '../../shared/ui/Modal';
import { writeListingMetrics } from './metricsWriter';
import {
  errorBody,
  errorTitle,
  fixCodeIn,
  importedEntry,
  knownIdsOf,
  listingsOfAnswer,
  liveRowOf,
  metricsPrice,
  postIdOf,
  reconcile,
  shownCount,
  type MarketplacePost,
} from './syncRules';

type Phase = 'idle' | 'syncing' | 'error' | 'done';
type Mode = 'quick' | 'full';
type Json = Record<string, unknown>;

export const SYNC_LIMIT_MS = 90_000;
export const SYNC_TIMEOUT_TEXT =
  "Sync didn't respond within 90 seconds. The Chrome extension is likely wedged — its service worker may have been suspended by Chrome.";

function readCache(): Json[] | null {
  try {
    const raw = localStorage.getItem(STORED_KEYS.liveListings);
    if (raw === null) return null;
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? (value as Json[]) : null;
  } catch {
    return null;
  }
}

function computeKnownIds(): Set<string> {
  const ids = knownIdsOf(readCache() ?? []);
  console.info(`[SyncModal] Known FB IDs for quick sync: ${ids.size} IDs`);
  return ids;
}

const STEP_MARKS: Record<string, string> = { ok: '✓', fail: '✕', warn: '!' };

export function SyncDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const { user, accessToken } = useAuth();
  const addLiveListings = useListingsStore((s) => s.addLiveListings);
  const [phase, setPhase] = useState<Phase>('idle');
  const [progress, setProgress] = useState('');
  const [error, setError] = useState('');
  const [listings, setListings] = useState<MarketplacePost[]>([]);
  const [connected, setConnected] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const [mode, setMode] = useState<Mode>('quick');
  const [pruned, setPruned] = useState(0);
  const [notice, setNotice] = useState('');
  const [knownIds, setKnownIds] = useState<Set<string>>(() => new Set());
  const [selfTest, setSelfTest] = useState<SelfTestResult | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const session = useRef({ user, accessToken });
  session.current = { user, accessToken };

  const stopTimer = () => {
    if (timer.current) clearInterval(timer.current);
    timer.current = null;
  };

  const checkStatus = useCallback(() => {
    ipc_api
      .getExtensionStatus()
      .then((s) => setConnected(Boolean(s?.connected)))
      .catch(() => setConnected(false));
  }, []);

  useEffect(() => {
    if (!isOpen) return;
    setPhase('idle');
    setListings([]);
    setProgress('');
    setError('');
    setElapsed(0);
    setPruned(0);
    setNotice('');
    setKnownIds(computeKnownIds());
    checkStatus();
    let unlisten: (() => void) | null = null;
    let closed = false;
    void ipc_api
      .onSyncProgress((payload) => {
        const p = (payload ?? {}) as Json;
        if (typeof p.count === 'number' && typeof p.total === 'number')
          setProgress(`Loading listings... ${p.count} of ${p.total}`);
        else if (typeof p.count === 'number') setProgress(`Loading listings... ${p.count} found`);
        else {
          const message = typeof p.message === 'string' ? p.message : typeof p.msg === 'string' ? p.msg : '';
          if (message) setProgress(message);
        }
      })
      .then((fn) => {
        if (closed) fn();
        else unlisten = fn;
      })
      .catch(() => {});
    return () => {
      closed = true;
      unlisten?.();
      stopTimer();
    };
  }, [isOpen, checkStatus]);

  const importPosts = useCallback(
    (posts: readonly MarketplacePost[]) => {
      try {
        const cache = readCache() ?? [];
        const present = new Set(cache.map((e) => String(e.facebook_post_id ?? '')));
        const now = new Date().toISOString();
        const fresh: Json[] = [];
        for (const post of posts) {
          const id = postIdOf(post);
          if (id === '' || present.has(id)) continue;
          present.add(id);
          fresh.push(importedEntry(post, now));
        }
        localStorage.setItem(STORED_KEYS.liveListings, JSON.stringify([...cache, ...fresh]));
        if (fresh.length > 0) addLiveListings(fresh.map(liveRowOf));
        setKnownIds(computeKnownIds());
        setProgress(`${fresh.length} listing(s) imported`);
        dispatchSignal(DOM_SIGNALS.liveListingsUpdated);
      } catch (e) {
        console.error('Import failed:', e);
        eventLogger.captureError('sync.handleImport', e);
      }
    },
    [addLiveListings],
  );

  const runSync = async (runMode: Mode) => {
    setMode(runMode);
    setPhase('syncing');
    setListings([]);
    setError('');
    setElapsed(0);
    setPruned(0);
    setNotice('');
    setProgress('Running pre-flight checks…');
    const { user: who, accessToken: token } = session.current;
    let result: SelfTestResult;
    try {
      result = await self_test({ user: who, accessToken: token });
    } catch (e) {
      result = { ok: false, firstFailure: { message: errorText(e) } };
    }
    setSelfTest(result);
    eventLogger.log('sync.preflight_completed', 'sync', null, {
      ok: result.ok,
      total_ms: result.totalMs,
      first_failure: result.firstFailure?.id,
      first_failure_fix_code: result.firstFailure?.fixCode,
    });
    if (!result.ok && result.firstFailure) {
      setError(
        `${result.firstFailure.fixCode ?? ''}: ${result.firstFailure.message ?? 'Pre-flight check failed.'}`,
      );
      setPhase('error');
      return;
    }
    const known = [...computeKnownIds()];
    let ids: string[] = [];
    if (runMode === 'quick') {
      if (known.length === 0)
        console.warn(
          '[SyncModal] Quick sync requested but no known FB IDs — will run as full sync. Run a Full Sync first to populate IDs.',
        );
      else ids = known;
    }
    setProgress(
      ids.length > 0 ? 'Quick sync — fetching new listings...' : 'Connecting to Facebook Marketplace...',
    );
    stopTimer();
    timer.current = setInterval(() => setElapsed((n) => n + 1), 1000);
    try {
      let answer: unknown;
      try {
        answer = await ipc_api.syncViaExtension(ids);
      } catch (e) {
        throw e instanceof TimeoutError ? new Error(SYNC_TIMEOUT_TEXT) : e;
      }
      console.info('[SyncModal] Response:', (JSON.stringify(answer) ?? '').slice(0, 500));
      const a = answer && typeof answer === 'object' ? (answer as Json) : {};
      if (a.success === false) {
        setError(typeof a.error === 'string' && a.error ? a.error : 'Sync failed');
        setPhase('error');
        return;
      }
      const posts = listingsOfAnswer(answer) ?? [];
      const count = shownCount(answer, posts);
      const cache = readCache();
      if (posts.length > 0 && cache) {
        try {
          const r = reconcile(cache, posts, runMode);
          if (r.backfilled > 0)
            console.info(`[SyncModal] Back-filled ${r.backfilled} FB IDs into tq_live_listings`);
          if (r.refusal) {
            const { removed, total, percent } = r.refusal;
            console.warn(
              `[SyncModal] Refusing to prune ${removed}/${total} (${percent}%) — looks like partial sync. Cache preserved.`,
            );
            setNotice(
              `Sync returned ${posts.length} listings but you have ${total} imported. Refusing to auto-delete ${removed} to protect your data. Try Full Sync again or check the extension.`,
            );
          } else if (r.pruned > 0) {
            setPruned(r.pruned);
            console.info(`[SyncModal] Pruned ${r.pruned} stale live listings not found on FB`);
          }
          localStorage.setItem(STORED_KEYS.liveListings, JSON.stringify(r.cache));
          if (r.backfilled > 0) dispatchSignal(DOM_SIGNALS.liveListingsUpdated);
        } catch (e) {
          console.error('[SyncModal] Back-fill/prune error:', e);
        }
      }
      const knownNow = computeKnownIds();
      setKnownIds(knownNow);
      setListings(posts);
      setProgress(`${count} listing(s) found on Facebook`);
      setPhase('done');
      if (who && token && posts.length > 0) void snapshotMetrics(posts, who.id, token);
      const fresh = posts.filter((p) => !knownNow.has(postIdOf(p)));
      if (fresh.length > 0) setTimeout(() => importPosts(fresh), 100);
    } catch (e) {
      setError(errorText(e));
      setPhase('error');
      eventLogger.captureError('sync.runScan', e);
    } finally {
      stopTimer();
    }
  };

  const close = () => {
    stopTimer();
    setPhase('idle');
    onClose();
  };

  const newCount = listings.filter((p) => !knownIds.has(postIdOf(p))).length;
  const code = fixCodeIn(error);
  const steps = (selfTest as SelfTestReport | null)?.steps;

  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      title="Marketplace Sync"
      size="md"
      closeOnBackdrop={phase !== 'syncing'}
      closeOnEscape={phase !== 'syncing'}
    >
      <div className="sync-dialog" data-phase={phase}>
        {phase === 'idle' ? (
          <>
            <p>Sync your active Facebook Marketplace listings using the Chrome extension.</p>
            <div className="sync-status">
              <span className={`ext-dot ${connected ? 'badge-success' : 'badge-danger'}`} aria-hidden />
              <span>{connected ? 'Chrome extension connected' : 'Extension not connected'}</span>
            </div>
            {!connected ? <p>Install the Tressival Chrome extension and log in to Facebook</p> : null}
            <div className="sync-buttons">
              <button
                type="button"
                className="btn-primary"
                disabled={!connected}
                onClick={() => void runSync('quick')}
              >
                Quick Sync
              </button>
              <button
                type="button"
                className="btn-secondary"
                disabled={!connected}
                onClick={() => void runSync('full')}
              >
                Full Sync
              </button>
            </div>
            <p className="schedule-note">
              Quick Sync grabs only new listings. Full Sync fetches all and removes stale entries.
            </p>
            {!connected ? (
              <div className="sync-buttons">
                <span>Don&apos;t have the extension?</span>
                <button
                  type="button"
                  className="btn-secondary"
                  onClick={() => void openInBrowser(extensionStoreUrl)}
                >
                  Install from Chrome Web Store
                </button>
                <button
                  type="button"
                  className="btn-secondary"
                  onClick={() => void openInBrowser(extensionStoreUrl)}
                >
                  Install Chrome Extension
                </button>
                <button type="button" className="btn-secondary" onClick={checkStatus}>
                  Check connection again
                </button>
              </div>
            ) : null}
          </>
        ) : null}
        {phase === 'syncing' ? (
          <>
            <div className="sync-status">
              <span className="spinner" aria-hidden />
              <span>{progress || 'Syncing...'}</span>
              <span>{elapsed}s</span>
            </div>
            <div className="sync-buttons">
              <button
                type="button"
                className="btn-secondary"
                onClick={() => {
                  stopTimer();
                  setPhase('idle');
                }}
              >
                Cancel
              </button>
            </div>
          </>
        ) : null}
        {phase === 'error' ? (
          <>
            <h3 role="alert">{errorTitle(error)}</h3>
            <p data-testid="sync-error">{errorBody(error)}</p>
            {selfTest && steps && steps.length > 0 ? (
              <div>
                <strong>Pre-flight diagnostic</strong>
                <ul className="sync-steps">
                  {steps.map((s) => (
                    <li key={s.id}>
                      {STEP_MARKS[s.status] ?? '…'} {s.label} {s.durationMs ?? 0}ms
                    </li>
                  ))}
                </ul>
              </div>
            ) : null}
            <div className="sync-buttons">
              {code === 'FB_PERMISSION_MISSING' ? (
                <button
                  type="button"
                  className="btn-primary"
                  onClick={() => void openInBrowser(CHROME_EXTENSIONS_URL)}
                >
                  Open Extension Settings
                </button>
              ) : code === 'FB_NOT_LOGGED_IN' ? (
                <button
                  type="button"
                  className="btn-primary"
                  onClick={() => void openInBrowser(FACEBOOK_HOME_URL)}
                >
                  Open Facebook
                </button>
              ) : code === 'EXTENSION_DISCONNECTED' ? (
                <button
                  type="button"
                  className="btn-primary"
                  onClick={() => void openInBrowser(CHROME_EXTENSIONS_URL)}
                >
                  Open chrome://extensions
                </button>
              ) : (
                <button type="button" className="btn-primary" onClick={() => void runSync(mode)}>
                  Try Again
                </button>
              )}
              <button type="button" className="btn-secondary" onClick={() => setPhase('idle')}>
                Back
              </button>
            </div>
          </>
        ) : null}
        {phase === 'done' ? (
          <>
            <p>
              <strong>
                {progress || 'Sync complete'} ({elapsed}s)
              </strong>
            </p>
            {notice ? (
              <p className="schedule-warning" role="status">
                {notice}
              </p>
            ) : null}
            <div className="sync-tiles">
              <div className="sync-tile">
                <strong>{newCount}</strong>New
              </div>
              <div className="sync-tile">
                <strong>{listings.length - newCount}</strong>Already Imported
              </div>
              <div className="sync-tile">
                <strong>{listings.length}</strong>Total on FB
              </div>
            </div>
            {pruned > 0 ? <p>{pruned} stale listing(s) removed (no longer on Facebook)</p> : null}
            {listings.length > 0 ? (
              <table className="sync-table">
                <thead>
                  <tr>
                    <th>Listing</th>
                    <th>Price</th>
                    <th>Status</th>
                  </tr>
                </thead>
                <tbody>
                  {listings.map((p, i) => (
                    <tr key={`${postIdOf(p)}-${i}`}>
                      <td>{typeof p.title === 'string' && p.title ? p.title : `Listing ${i + 1}`}</td>
                      <td>
                        {typeof p.price === 'string' || typeof p.price === 'number' ? String(p.price) : '—'}
                      </td>
                      <td>{knownIds.has(postIdOf(p)) ? 'Imported' : 'New'}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            ) : null}
            <div className="sync-buttons">
              {newCount > 0 ? (
                <button type="button" className="btn-primary" onClick={() => importPosts(listings)}>
                  Import {newCount} New Listing(s)
                </button>
              ) : (
                <span>All listings already imported</span>
              )}
              <button type="button" className="btn-secondary" onClick={close}>
                Close
              </button>
            </div>
          </>
        ) : null}
      </div>
    </Modal>
  );
}

async function snapshotMetrics(posts: readonly MarketplacePost[], userId: string, accessToken: string) {
  try {
    const config = await ipc_api.getConfig();
    const anonKey = typeof config?.supabaseAnonKey === 'string' ? config.supabaseAnonKey : '';
    if (!anonKey) return;
    const rows = posts
      .filter((p) => postIdOf(p) !== '')
      .map((p) => ({
        listing_facebook_id: postIdOf(p),
        address: p.title,
        city: p.location,
        list_price: metricsPrice(p.price),
        status: p.status,
        clicks: p.clicks,
        views: p.views,
        messages: p.messages,
      }));
    await writeListingMetrics(rows, { accessToken, userId, supabaseAnonKey: anonKey });
  } catch {
    // The snapshot is optional.
  }
}
