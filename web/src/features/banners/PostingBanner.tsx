import { useCallback, useEffect, useRef, useState } from 'react';

import { ipc_api } from '../../shared/ipc/api';
import { desktopNotifications } from '../../shared/ipc/plugins';
import { idOf, type ListingRecord } from '../../shared/listings/types';
import { randomUuid } from '../../shared/lib/uuid';
import { runRecordOf, type RunRecordEntry } from '../../shared/posting/runRecord';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson } from '../../shared/stores/webStorage';
import { postingHooks, type PostingLockView } from './postingHooks';
import {
  applyProgress,
  EMPTY_BANNER,
  headline,
  historyEntry,
  listingIdOfKey,
  liveListingRecord,
  notificationFor,
  prependHistory,
  progressPercent,
  rowsFor,
  type BannerState,
  type BatchEnd,
  type ProgressEvent,
  type RowStatus,
} from './postingProgress';

export const RELEASE_AFTER_END_MS = 1_000;
export const RELEASE_AFTER_CANCEL_MS = 15_000;

const LABELS: Record<RowStatus, { text: string; color?: string; icon: string }> = {
  pending: { text: 'Queued', icon: '○' },
  posting: { text: 'Posting...', color: 'var(--accent)', icon: '◌' },
  success: { text: 'Posted', color: 'var(--success)', icon: '✓' },
  error: { text: "Didn't post", color: 'var(--danger)', icon: '✗' },
  review: { text: 'To check', color: 'var(--warning)', icon: '?' },
  cancelled: { text: 'Cancelled', color: 'var(--warning)', icon: '–' },
};

function recordLiveListing(key: string, event: ProgressEvent): void {
  try {
    const listingId = listingIdOfKey(key);
    const { mlsListings, liveListings, addLiveListings } = useListingsStore.getState();
    const listing = [...mlsListings, ...liveListings].find((l) => idOf(l) === listingId);
    if (!listing) return;
    const now = new Date().toISOString();
    const stored = readJson<unknown>(STORED_KEYS.liveListings, []);
    const existing = Array.isArray(stored) ? stored : [];
    const record = liveListingRecord(listing, listingId, existing, {
      id: randomUuid(),
      postedAt: now,
      facebookPostId: event.facebookPostId,
      listingRefId: event.listingRefId,
    });
    localStorage.setItem(STORED_KEYS.liveListings, JSON.stringify([record, ...existing]));
    // The row carries the stored record's id, so that the reload that follows replaces it.
    const live: ListingRecord = {
      ...listing,
      id: record.id,
      status: 'Posted',
      list_date: now,
      posted_at: now,
      mls_id: listingId,
      post_number: record.post_number,
      facebook_id: record.facebook_post_id,
      listing_ref_id: record.listing_ref_id,
    };
    addLiveListings([live]);
    dispatchSignal(DOM_SIGNALS.liveListingsUpdated);
  } catch (error) {
    console.error('[PostingBanner] Failed to save live listing:', error);
  }
}

function writeHistory(
  lock: PostingLockView | null,
  succeeded: readonly string[],
  failed: readonly string[],
  review: readonly string[],
): void {
  // Without the batch's listings there is nothing to record.
  if (!lock || Object.keys(lock.listingAddresses ?? {}).length === 0) return;
  try {
    const entry = historyEntry(
      lock.listingAddresses ?? {},
      succeeded,
      failed,
      randomUuid(),
      new Date().toISOString(),
      review,
    );
    const list = prependHistory(readJson<unknown>(STORED_KEYS.postingHistory, []), entry);
    localStorage.setItem(STORED_KEYS.postingHistory, JSON.stringify(list));
    dispatchSignal(DOM_SIGNALS.postingHistoryUpdated);
  } catch {
    // The history is a convenience; the posts themselves are done.
  }
}

async function notify(end: BatchEnd, successes: number, failures: number): Promise<void> {
  try {
    let granted = await desktopNotifications.isPermissionGranted();
    if (!granted) granted = (await desktopNotifications.requestPermission()) === 'granted';
    if (granted) await desktopNotifications.send(notificationFor(end, successes, failures));
  } catch (error) {
    console.warn('[Layout] sendNotification failed:', error);
  }
}

// A run that took the lock with its own id releases it itself, when it is done; only an older lock
// without an owner is cleared from here, as it always was.
function releaseUnownedLock(): void {
  const current = postingHooks().readPostingLock();
  if (current && typeof current.ownerId === 'string') return;
  postingHooks().releasePostingLock();
}

function wholeMinutesSince(iso: string | undefined, now: number): number {
  const start = iso ? Date.parse(iso) : NaN;
  return Number.isFinite(start) ? Math.max(0, Math.floor((now - start) / 60_000)) : 0;
}

export function PostingBanner() {
  const [lock, setLock] = useState<PostingLockView | null>(() => postingHooks().readPostingLock());
  const [state, setState] = useState<BannerState>(() => ({
    ...EMPTY_BANNER,
    rows: rowsFor(lock?.listingAddresses),
  }));
  const [cancelling, setCancelling] = useState(false);
  const [expanded, setExpanded] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const stateRef = useRef(state);
  stateRef.current = state;
  // The engine may release the lock (and the banner see it go) before the batch's last event arrives.
  const lockRef = useRef(lock);
  if (lock) lockRef.current = lock;
  // One batch ends once, whatever further end events arrive before the lock goes.
  const endedRef = useRef(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((ms: number, fn: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      fn();
    }, ms);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  useEffect(() => {
    const follow = () => {
      const current = postingHooks().readPostingLock();
      const last = lockRef.current;
      setLock(current);
      if (current) {
        if (last && (current.ownerId !== last.ownerId || current.startedAt !== last.startedAt)) {
          // Another batch: nothing of the last one carries over.
          endedRef.current = false;
          stateRef.current = { ...EMPTY_BANNER, rows: rowsFor(current.listingAddresses) };
          setState(stateRef.current);
        } else {
          setState((s) => (s.rows.length === 0 ? { ...s, rows: rowsFor(current.listingAddresses) } : s));
        }
      } else if (!endedRef.current && stateRef.current.rows.length > 0) {
        // The engine may let its lock go before the batch's last events come back through the program:
        // the rows stay (out of sight) for those events' live rows, history and notice.
        setCancelling(false);
        setExpanded(false);
      } else {
        endedRef.current = false;
        setState(EMPTY_BANNER);
        setCancelling(false);
        setExpanded(false);
      }
    };
    follow();
    window.addEventListener(DOM_SIGNALS.postingLockChanged, follow);
    return () => window.removeEventListener(DOM_SIGNALS.postingLockChanged, follow);
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    const onProgress = (payload: unknown) => {
      if (!payload || typeof payload !== 'object') return;
      const event = payload as ProgressEvent;
      const outcome = applyProgress(stateRef.current, event);
      stateRef.current = outcome.state;
      setState(outcome.state);
      if (outcome.succeededKey) recordLiveListing(outcome.succeededKey, event);
      if (outcome.ended && !endedRef.current) {
        endedRef.current = true;
        const { succeeded, failed, review } = outcome.state;
        // A lock already released by the engine still names the batch's listings.
        const lockNow = postingHooks().readPostingLock() ?? lockRef.current;
        // A run of the posting engine keeps its own record in the history (one entry per run), and
        // that record holds its outcome even when the banner's rows went with the released lock.
        const record: RunRecordEntry | null =
          typeof lockNow?.ownerId === 'string' ? runRecordOf(lockNow.ownerId) : null;
        if (!record) writeHistory(lockNow, succeeded, failed, review);
        later(RELEASE_AFTER_END_MS, releaseUnownedLock);
        const posted = record ? record.successCount : succeeded.length;
        const toCheck = record ? (record.reviewCount ?? 0) : review.length;
        const failures = record ? record.failedCount : failed.length;
        if (lockNow?.type === 'manual') {
          // A post that may have gone out counts against the day's cap as well.
          for (let i = 0; i < posted + toCheck; i++) postingHooks().countPost();
        }
        void notify(outcome.ended, posted, failures);
      }
    };
    ipc_api
      .onPostProgress(onProgress)
      .then((u) => (gone ? u() : (unlisten = u)))
      .catch(() => {
        // Without a shell no progress arrives.
      });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [later]);

  useEffect(() => {
    if (!lock) return;
    const timer = setInterval(() => setNow(Date.now()), 15_000);
    return () => clearInterval(timer);
  }, [lock]);

  if (!lock) return null;

  const cancel = () => {
    setCancelling(true);
    postingHooks().cancelPostingBatch();
    ipc_api.cancelPostingViaExtension().catch(() => {
      // The local cancel and the release below happen anyway.
    });
    later(RELEASE_AFTER_CANCEL_MS, releaseUnownedLock);
  };

  const total = state.total ?? (typeof lock.totalPosts === 'number' ? lock.totalPosts : 0);
  const current = state.current ?? 0;
  const queued = state.rows.filter((r) => r.status === 'pending').length;
  const keys = Object.entries(lock.listingAddresses ?? {});
  const percent = progressPercent(current, total);
  const rowOf = new Map(state.rows.map((r) => [r.key, r]));

  return (
    <div className="posting-banner" role="status" data-testid="posting-banner">
      <div className="posting-banner-line">
        {keys.length > 0 ? (
          <button
            type="button"
            className={`posting-expand${expanded ? ' open' : ''}`}
            aria-label={expanded ? 'Hide listings' : 'Show listings'}
            aria-expanded={expanded}
            onClick={() => setExpanded((e) => !e)}
          >
            ▾
          </button>
        ) : null}
        {cancelling ? null : <span className="spinner small" aria-hidden="true" />}
        <span className="posting-headline">
          {headline({ cancelling, current, total, queued, minutes: wholeMinutesSince(lock.startedAt, now) })}
        </span>
        <div
          className="posting-progress"
          role="progressbar"
          aria-valuenow={percent}
          aria-valuemin={0}
          aria-valuemax={100}
        >
          <div style={{ width: `${percent}%` }} />
        </div>
        {cancelling ? null : (
          <button type="button" className="posting-cancel" onClick={cancel}>
            Cancel
          </button>
        )}
      </div>
      {expanded ? (
        <ul className="posting-rows">
          {keys.map(([key, address]) => {
            const label = LABELS[rowOf.get(key)?.status ?? 'pending'];
            return (
              <li key={key} data-key={key}>
                <span aria-hidden="true">{label.icon}</span>
                <span className="posting-address">{address}</span>
                <span style={label.color ? { color: label.color } : undefined}>{label.text}</span>
              </li>
            );
          })}
        </ul>
      ) : null}
    </div>
  );
}
