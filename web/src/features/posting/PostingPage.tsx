import './posting.css';

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { ipc_api } from '../../shared/ipc/api';
import { confirmDialog } from '../../shared/ipc/plugins';
import { errorText } from '../../shared/lib/errors';
import { idOf, textOf, type ListingRecord } from '../../shared/listings/types';
import { cancelPostingBatch } from '../../shared/posting/engine';
import {
  acquirePostingLock,
  newLockOwnerId,
  readPostingLock,
  releasePostingLock,
  type PostingLock,
} from '../../shared/posting/lock';
import { selfHealingPreflight } from '../../shared/posting/preflight';
import { postsRemaining, postsToday } from '../../shared/posting/quota';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson } from '../../shared/stores/webStorage';
import {
  candidateListings,
  dailyLimitText,
  DELAY_STEPS,
  distinctListingIds,
  estimatedDuration,
  hasFewPhotos,
  HIGH_VOLUME_POSTS,
  lockConflictText,
  photoPlan,
  postKeys,
  quietLimitMs,
  readPostingOptions,
  resultTitle,
  reviewNotice,
  RUN_CAP,
  selectListings,
  templatePreview,
  writeBackPostingSettings,
  type DescriptionSource,
  type PostingOptions,
} from './postingOptions';
import type { RunResult } from './progress';
import { ProgressPanel } from './ProgressPanel';
import { log, report, submitRun } from './run';

export const CANCEL_RESET_MS = 15_000;
export const WATCHDOG_TICK_MS = 10_000;
export const MARKETPLACE_SELLING_URL = 'https://www.facebook.com/marketplace/you/selling';
const ADDRESS_CONFIRM = 'Are you sure you want to turn this on and expose the address on your postings?';

const PLATFORMS: readonly { id: string; label: string; status: string; hint?: string }[] = [
  { id: 'facebook', label: 'Facebook Marketplace', status: ' (live)', hint: 'The original. Live now.' },
  { id: 'facebook_groups', label: 'Facebook Groups', status: ' (beta)' },
  { id: 'craigslist', label: 'Craigslist', status: ' (beta)' },
  { id: 'youtube_shorts', label: 'YouTube Shorts', status: ' (coming soon)' },
  { id: 'pinterest', label: 'Pinterest', status: ' (coming soon)' },
  { id: 'instagram_reels', label: 'Instagram Reels', status: ' (coming soon)' },
  { id: 'patch', label: 'Neighborhood News', status: ' (coming soon)' },
  { id: 'biggerpockets', label: 'BiggerPockets', status: ' (coming soon)' },
];

interface NavState {
  selectedIds?: unknown;
  source?: unknown;
}

function photosOf(l: ListingRecord): string[] {
  return Array.isArray(l.photo_urls) ? l.photo_urls.filter((p): p is string => typeof p === 'string') : [];
}

function FillInForm({
  listing,
  onSave,
  onCancel,
}: {
  listing: ListingRecord;
  onSave: (city: string, state: string, zip: string) => void;
  onCancel: () => void;
}) {
  const [city, setCity] = useState(textOf(listing.city));
  const [state, setState] = useState(textOf(listing.state));
  const [zip, setZip] = useState(textOf(listing.zip_code));
  const ready = city.trim() !== '' && state.trim() !== '' && zip.trim() !== '';
  return (
    <div className="posting-fill">
      <label>
        City
        <input className="input" value={city} onChange={(e) => setCity(e.target.value)} />
      </label>
      <label>
        State
        <input className="input" maxLength={2} value={state} onChange={(e) => setState(e.target.value)} />
      </label>
      <label>
        ZIP
        <input className="input" maxLength={5} value={zip} onChange={(e) => setZip(e.target.value)} />
      </label>
      <button
        type="button"
        className="btn-primary"
        disabled={!ready}
        onClick={() => onSave(city.trim(), state.trim(), zip.trim())}
      >
        Save
      </button>
      <button type="button" className="btn-secondary" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}

// A fresh screen on every visit, also when the route is entered again from the history dialog.
export default function PostingPage() {
  const location = useLocation();
  return <PostingScreen key={location.key} />;
}

function PostingScreen() {
  const location = useLocation();
  const navigate = useNavigate();
  const { user, accessToken, ensureFreshToken } = useAuth();
  const mlsListings = useListingsStore((s) => s.mlsListings);
  const liveListings = useListingsStore((s) => s.liveListings);
  const setLiveListings = useListingsStore((s) => s.setLiveListings);

  const [initial] = useState(() => {
    const state = (location.state ?? {}) as NavState;
    const ids = Array.isArray(state.selectedIds)
      ? distinctListingIds(state.selectedIds.filter((v): v is string => typeof v === 'string'))
      : [];
    return { ids, source: typeof state.source === 'string' ? state.source : '/listings' };
  });
  const [selectedIds, setSelectedIds] = useState<string[]>(initial.ids);
  const [options, setOptions] = useState<PostingOptions>(readPostingOptions);
  const [platform, setPlatform] = useState('facebook');
  const [conflict, setConflict] = useState<PostingLock | null>(null);
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState<RunResult | null>(null);
  const [run, setRun] = useState<{ id: number; total: number; keys: Record<string, string> } | null>(null);
  const [filling, setFilling] = useState<string | null>(null);

  const startingRef = useRef(false);
  const runIdRef = useRef(0);
  const runningRef = useRef(false);
  const lastEventRef = useRef(Date.now());
  const ownerRef = useRef<string | undefined>(undefined);
  const cancelTimerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const set = <K extends keyof PostingOptions>(key: K, value: PostingOptions[K]) =>
    setOptions((o) => ({ ...o, [key]: value }));

  useEffect(() => {
    writeBackPostingSettings(options.photosPerPost, options.delayBetweenPosts);
  }, [options.photosPerPost, options.delayBetweenPosts]);

  const candidates = useMemo(() => candidateListings(mlsListings, liveListings), [mlsListings, liveListings]);
  const selected = useMemo(() => selectListings(candidates, selectedIds), [candidates, selectedIds]);
  const missing = selected.filter((l) => l._missingPostData === true);
  const times = options.timesPerListing;
  const totalPosts = selected.length * times;

  const stopRun = useCallback((shown: RunResult | null) => {
    runIdRef.current += 1;
    runningRef.current = false;
    startingRef.current = false;
    if (cancelTimerRef.current !== undefined) clearTimeout(cancelTimerRef.current);
    cancelTimerRef.current = undefined;
    releasePostingLock(ownerRef.current);
    setRunning(false);
    setRun(null);
    if (shown) setResult(shown);
  }, []);

  const allFailed = useCallback(
    (ids: string[], errorMessage?: string): RunResult => ({
      succeeded: 0,
      failed: ids.length,
      failedIds: ids,
      ...(errorMessage !== undefined ? { errorMessage } : {}),
    }),
    [],
  );

  // The page's own steps before the batch (pre-flight, AI copy) are progress too.
  const markProgress = useCallback(() => {
    lastEventRef.current = Date.now();
  }, []);

  // Watchdog: a run that has gone quiet is given up and stopped, wherever it is.

  useEffect(() => {
    if (!running) return;
    let unlisten: (() => void) | undefined;
    let alive = true;
    lastEventRef.current = Date.now();
    void ipc_api
      .onPostProgress(() => {
        lastEventRef.current = Date.now();
      })
      .then(
        (stop) => (alive ? (unlisten = stop) : stop()),
        () => {},
      );
    const limit = quietLimitMs(options.delayBetweenPosts);
    const ids = selected.map(idOf);
    const timer = setInterval(() => {
      if (Date.now() - lastEventRef.current < limit) return;
      console.warn(`[PostingPage] No events for ${Math.round(limit / 60_000)} min — forcing UI reset`);
      cancelPostingBatch();
      ipc_api.cancelPostingViaExtension().catch(() => {});
      stopRun(allFailed(ids));
    }, WATCHDOG_TICK_MS);
    return () => {
      alive = false;
      clearInterval(timer);
      unlisten?.();
    };
    // The limit and ids are fixed for the run that started the watchdog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running]);

  useEffect(
    () => () => {
      if (cancelTimerRef.current !== undefined) clearTimeout(cancelTimerRef.current);
    },
    [],
  );

  const postNow = async () => {
    if (startingRef.current || runningRef.current || !user || !accessToken || selected.length === 0) return;
    startingRef.current = true;
    try {
      const remaining = postsRemaining();
      if (remaining < totalPosts) {
        window.alert(dailyLimitText(postsToday(), remaining, totalPosts));
        return;
      }
      const held = readPostingLock();
      if (held) {
        setConflict(held);
        return;
      }
      const keys = postKeys(selected, times);
      const owner = newLockOwnerId();
      const taken = acquirePostingLock({
        ownerId: owner,
        type: 'manual',
        startedAt: new Date().toISOString(),
        totalPosts,
        listingCount: selected.length,
        listingAddresses: keys,
      });
      if (!taken) {
        setConflict(readPostingLock());
        return;
      }
      ownerRef.current = owner;
      const runId = runIdRef.current + 1;
      runIdRef.current = runId;
      runningRef.current = true;
      setRunning(true);
      setResult(null);
      setRun({ id: runId, total: totalPosts, keys });
      const ids = selected.map(idOf);

      try {
        const check = await selfHealingPreflight({
          user: { id: user.id },
          accessToken,
          source: 'posting',
          onProgress: markProgress,
        });
        if (runIdRef.current !== runId) return;
        if (!check.ok && check.firstFailure) {
          const fix = check.firstFailure.fixCode || 'PREFLIGHT_FAIL';
          const text = `${fix}: ${check.firstFailure.message || "A subsystem isn't responding."}`;
          report('posting.preflight_failed', new Error(text), {
            fix_code: fix,
            step: check.firstFailure.id,
          });
          stopRun(allFailed(ids, text));
          return;
        }
        log('posting.preflight_passed', 'posting', { total_ms: check.totalMs });
      } catch (error) {
        console.warn('[posting] Pre-flight crashed (continuing anyway):', error);
        report('posting.preflight_crashed', error, {});
      }
      if (runIdRef.current !== runId) return;
      startingRef.current = false;

      try {
        await submitRun({
          userId: user.id,
          accessToken,
          ensureFreshToken,
          selected,
          options,
          platform,
          onStep: markProgress,
          stillWanted: () => runIdRef.current === runId,
        });
        // The run lets go of its own lock, also when the page was left while it posted.
        releasePostingLock(owner);
      } catch (error) {
        if (runIdRef.current !== runId) return;
        const message = errorText(error);
        console.error('Posting failed:', error);
        report('posting.submit', error, {
          platform,
          listing_count: selected.length,
          retry_count: options.retryCount,
        });
        try {
          localStorage.setItem(
            STORED_KEYS.lastPostingError,
            JSON.stringify({ message, time: new Date().toISOString() }),
          );
        } catch {
          // The result view still shows the error.
        }
        stopRun(allFailed(ids, message));
      }
    } finally {
      startingRef.current = false;
    }
  };

  const onComplete = (r: RunResult) => {
    if (!runningRef.current) return;
    stopRun(r);
    log(r.failed > 0 ? 'post.failed' : 'post.completed', 'posting', {
      succeeded: r.succeeded,
      failed: r.failed,
      failed_ids: r.failedIds,
      needs_review: r.needsReview ?? 0,
      needs_review_ids: r.needsReviewIds ?? [],
    });
  };

  const cancel = () => {
    cancelPostingBatch();
    ipc_api.cancelPostingViaExtension().catch(() => {});
    const runId = runIdRef.current;
    const ids = selected.map(idOf);
    if (cancelTimerRef.current !== undefined) clearTimeout(cancelTimerRef.current);
    cancelTimerRef.current = setTimeout(() => {
      cancelTimerRef.current = undefined;
      if (!runningRef.current || runIdRef.current !== runId) return;
      console.warn('[PostingPage] Cancel timeout — forcing UI reset');
      stopRun(allFailed(ids));
    }, CANCEL_RESET_MS);
  };

  const toggleAddress = async (on: boolean) => {
    if (!on) {
      set('includeAddress', false);
      return;
    }
    let yes: boolean;
    try {
      yes = await confirmDialog(ADDRESS_CONFIRM, { kind: 'warning' });
    } catch {
      yes = false;
    }
    if (yes) set('includeAddress', true);
  };

  const saveFill = (id: string, city: string, state: string, zip: string) => {
    try {
      const stored = readJson<unknown>(STORED_KEYS.liveListings, []);
      if (Array.isArray(stored)) {
        const updated = stored.map((entry: unknown) => {
          if (!entry || typeof entry !== 'object') return entry;
          const e = entry as Record<string, unknown>;
          return e.id === id || e.mls_id === id ? { ...e, city, state, zip_code: zip } : e;
        });
        localStorage.setItem(STORED_KEYS.liveListings, JSON.stringify(updated));
      }
    } catch {
      // The store below still carries the fix for this visit.
    }
    setLiveListings(
      liveListings.map((l) =>
        idOf(l) === id ? { ...l, city, state, zip_code: zip, _missingPostData: undefined } : l,
      ),
    );
    setFilling(null);
  };

  const retryWith = (keys: string[]) => {
    setSelectedIds(distinctListingIds(keys));
    setResult(null);
  };

  const preview = selected.length === 1 ? selected[0]! : null;
  const previewPhotos = preview ? photosOf(preview) : [];
  const delayIndex = Math.max(0, DELAY_STEPS.indexOf(options.delayBetweenPosts));
  const chosen = PLATFORMS.find((p) => p.id === platform);

  return (
    <div className="posting-page" data-testid="page-posting">
      <div className="posting-top">
        <button type="button" className="btn-secondary" onClick={() => navigate(initial.source)}>
          Go back
        </button>
        <h1>Post to Facebook</h1>
      </div>

      {conflict ? (
        <div className="posting-conflict" role="alert">
          <span>{lockConflictText(conflict)}</span>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              releasePostingLock();
              setConflict(null);
            }}
          >
            Dismiss &amp; Clear
          </button>
        </div>
      ) : null}

      <div className="card posting-card">
        {running && run ? (
          <ProgressPanel
            key={run.id}
            totalListings={run.total}
            listingAddresses={run.keys}
            onComplete={onComplete}
            onCancel={cancel}
          />
        ) : result ? (
          <ResultView
            result={result}
            onRetryFailed={() => retryWith(result.failedIds)}
            onRepost={() => retryWith(result.needsReviewIds ?? [])}
            onDone={() => {
              setResult(null);
              setSelectedIds([]);
            }}
          />
        ) : (
          <div className="posting-form">
            <h2>Post Settings</h2>

            {missing.length > 0 ? (
              <div className="posting-warning" role="alert">
                <strong>{missing.length} listing(s) missing location data</strong>
                <p>
                  These can&apos;t be posted without city, state, and ZIP. Fill in the details or remove them.
                </p>
                <ul>
                  {missing.map((l) => (
                    <li key={idOf(l)}>
                      <span>{textOf(l.address) || idOf(l)}</span>
                      {filling === idOf(l) ? (
                        <FillInForm
                          listing={l}
                          onSave={(c, s, z) => saveFill(idOf(l), c, s, z)}
                          onCancel={() => setFilling(null)}
                        />
                      ) : (
                        <>
                          <button type="button" className="btn-secondary" onClick={() => setFilling(idOf(l))}>
                            Fill In
                          </button>
                          <button
                            type="button"
                            className="btn-secondary"
                            onClick={() => setSelectedIds((ids) => ids.filter((x) => x !== idOf(l)))}
                          >
                            Remove
                          </button>
                        </>
                      )}
                    </li>
                  ))}
                </ul>
              </div>
            ) : null}

            <label className="posting-field">
              <span>Photos per post: {options.photosPerPost}</span>
              <input
                type="range"
                min={1}
                max={50}
                value={options.photosPerPost}
                onChange={(e) => set('photosPerPost', Number(e.target.value))}
              />
            </label>

            <label className="posting-switch">
              <input
                type="checkbox"
                role="switch"
                checked={options.includeAddress}
                onChange={(e) => void toggleAddress(e.target.checked)}
              />
              <span>
                <strong>Address</strong>
                <small>
                  Adds the property&apos;s full address to the top of this post. Off by default — turn it on
                  only if you want the address shared in the listing.
                </small>
              </span>
            </label>

            <label className="posting-field">
              <span>Delay between posts: ~{options.delayBetweenPosts} min</span>
              <input
                type="range"
                min={0}
                max={DELAY_STEPS.length - 1}
                value={delayIndex}
                onChange={(e) => set('delayBetweenPosts', DELAY_STEPS[Number(e.target.value)] ?? 7)}
              />
              <small>
                Minimum wait between posts. Timing varies naturally so your listings publish at a healthy,
                organic pace.
              </small>
              <span className="posting-range-ends">
                <span>~7 min</span>
                <span>~60 min</span>
              </span>
            </label>

            <label className="posting-field">
              <span>{times === 1 ? 'Post each listing once' : `Post each listing ${times} times`}</span>
              <small>
                ~{totalPosts} post(s) · {estimatedDuration(totalPosts, options.delayBetweenPosts)}
              </small>
              <input
                type="range"
                min={1}
                max={30}
                value={times}
                onChange={(e) => set('timesPerListing', Number(e.target.value))}
              />
              <span className="posting-range-ends">
                <span>1x</span>
                <span>10x</span>
                <span>20x</span>
                <span>30x</span>
              </span>
            </label>

            {times > 1 ? (
              <div className="posting-plan">
                <ul>
                  {selected.slice(0, RUN_CAP).map((l) => (
                    <li key={idOf(l)}>
                      {textOf(l.address) || idOf(l)}:{' '}
                      {photoPlan(photosOf(l).length, times, options.photosPerPost)}
                    </li>
                  ))}
                </ul>
                {hasFewPhotos(selected, times, options.photosPerPost) ? (
                  <p className="posting-note-warning">
                    <strong>Fewer photos per post than requested</strong> Some listings don&apos;t have enough
                    photos for {options.photosPerPost} per post across {times} rounds. The system spreads
                    available photos evenly — each round gets a unique set, just fewer per post.
                  </p>
                ) : (
                  <p>
                    Each listing gets {times} posts with different photos — more exposure, zero duplicates.
                  </p>
                )}
              </div>
            ) : null}

            {selectedIds.length > RUN_CAP ? (
              <div className="posting-notice">
                <strong>Posting is capped at 10 at a time</strong>
                <p>
                  You selected {selectedIds.length} — using your first 10. Post these, then come back for the
                  rest.
                </p>
              </div>
            ) : null}
            {totalPosts > HIGH_VOLUME_POSTS ? (
              <div className="posting-notice">
                <strong>~{totalPosts} posts in one session — high volume</strong>
                <p>
                  Posting more than 30 listings in a day can reduce your account&apos;s visibility and reach.
                  For best results, spread posts across multiple sessions or days.
                </p>
              </div>
            ) : null}

            <fieldset className="posting-source">
              <legend>Description Source</legend>
              {(
                [
                  ['ai', 'AI Generated (from Style Lab)'],
                  ['manual', 'Manual'],
                  ['template', 'Template'],
                ] as [DescriptionSource, string][]
              ).map(([value, label]) => (
                <label key={value}>
                  <input
                    type="radio"
                    name="description-source"
                    checked={options.descriptionSource === value}
                    onChange={() => set('descriptionSource', value)}
                  />
                  {label}
                </label>
              ))}
              {options.descriptionSource === 'ai' ? (
                <p>Descriptions are auto-generated during posting using your Style Lab settings.</p>
              ) : null}
              {options.descriptionSource === 'manual' ? (
                <label className="posting-field">
                  <span>Custom Description</span>
                  <textarea
                    className="input"
                    placeholder="Enter your custom description..."
                    value={options.customDescription}
                    onChange={(e) => set('customDescription', e.target.value)}
                  />
                </label>
              ) : null}
              {options.descriptionSource === 'template' ? (
                <>
                  <label className="posting-field">
                    <span>Description Template</span>
                    <textarea
                      className="input"
                      placeholder="Use {address}, {price}, {beds}, {baths}, {sqft} as placeholders..."
                      value={options.customDescription}
                      onChange={(e) => set('customDescription', e.target.value)}
                    />
                  </label>
                  {options.customDescription !== '' ? (
                    <p className="posting-preview-text" data-testid="template-preview">
                      {templatePreview(options.customDescription, selected[0])}
                    </p>
                  ) : null}
                </>
              ) : null}
            </fieldset>

            {preview && previewPhotos.length > 0 ? (
              <div className="posting-photos">
                <h3>Photo Preview ({textOf(preview.address)})</h3>
                <div className="posting-photo-grid">
                  {previewPhotos.slice(0, options.photosPerPost).map((url, i) => (
                    <figure key={`${i}-${url}`}>
                      <img src={url} alt="" loading="lazy" />
                      <figcaption>{i + 1}</figcaption>
                    </figure>
                  ))}
                </div>
                <p>
                  Showing {Math.min(options.photosPerPost, previewPhotos.length)} of {previewPhotos.length}{' '}
                  photos
                  {previewPhotos.length > options.photosPerPost
                    ? ` · ${previewPhotos.length - options.photosPerPost} hidden (increase max photos to show)`
                    : ''}
                </p>
              </div>
            ) : null}

            <label className="posting-field">
              <span>Custom Footer · Soon</span>
              <textarea
                className="input"
                disabled
                placeholder="Coming soon — a custom footer that plays nicely with the required compliance footer."
              />
            </label>

            <label className="posting-check">
              <input
                type="checkbox"
                checked={options.manualAssist}
                onChange={(e) => set('manualAssist', e.target.checked)}
              />
              <span>
                Pause for my input if automation gets stuck
                <small>
                  If the browser can&apos;t set the location or click Publish, the run pauses (up to 5 min) so
                  you can finish the step manually. Automation resumes on detection.
                </small>
              </span>
            </label>

            <label className="posting-field">
              <span>Post to</span>
              <select className="input" value={platform} onChange={(e) => setPlatform(e.target.value)}>
                {PLATFORMS.map((p) => (
                  <option key={p.id} value={p.id} disabled={p.id !== 'facebook'}>
                    {p.label}
                    {p.status}
                  </option>
                ))}
              </select>
              {chosen?.hint ? <small>{chosen.hint}</small> : null}
            </label>

            <div className="posting-actions">
              <button
                type="button"
                className="btn-primary"
                disabled={selected.length === 0 || running || missing.length > 0}
                onClick={() => void postNow()}
              >
                {missing.length > 0
                  ? `Fix ${missing.length} incomplete listing(s)`
                  : `Post Now (~${totalPosts} post(s))`}
              </button>
              <button
                type="button"
                className="btn-secondary"
                onClick={() =>
                  navigate('/schedule', {
                    state: {
                      selectedIds,
                      source: initial.source,
                      photosPerPost: options.photosPerPost,
                      delayBetweenPosts: options.delayBetweenPosts,
                      timesPerListing: options.timesPerListing,
                    },
                  })
                }
              >
                Schedule
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

function ResultView({
  result,
  onRetryFailed,
  onRepost,
  onDone,
}: {
  result: RunResult;
  onRetryFailed: () => void;
  onRepost: () => void;
  onDone: () => void;
}) {
  const review = result.needsReview ?? 0;
  const failedListings = distinctListingIds(result.failedIds).length;
  const reviewListings = distinctListingIds(result.needsReviewIds ?? []).length;
  return (
    <section className="posting-result" aria-label="Posting result">
      <h2>{resultTitle(result)}</h2>
      {result.errorMessage ? <p className="note-error">{result.errorMessage}</p> : null}
      {review > 0 ? (
        <p className="posting-note-warning">{result.reviewMessage || reviewNotice(review)}</p>
      ) : null}
      <dl className="posting-result-counts">
        <div>
          <dt>Succeeded</dt>
          <dd>{result.succeeded}</dd>
        </div>
        <div>
          <dt>Failed</dt>
          <dd>{result.failed}</dd>
        </div>
        <div>
          <dt>To check</dt>
          <dd>{review}</dd>
        </div>
      </dl>
      <div className="posting-actions">
        {result.failed > 0 ? (
          <button type="button" className="btn-primary" onClick={onRetryFailed}>
            Retry Failed ({failedListings})
          </button>
        ) : null}
        {review > 0 ? (
          <>
            <button
              type="button"
              className="btn-secondary"
              onClick={() => void ipc_api.openExternal(MARKETPLACE_SELLING_URL).catch(() => {})}
            >
              Check Marketplace
            </button>
            <button type="button" className="btn-secondary" onClick={onRepost}>
              It didn&apos;t post — post again ({reviewListings})
            </button>
          </>
        ) : null}
        <button type="button" className="btn-secondary" onClick={onDone}>
          Done
        </button>
      </div>
    </section>
  );
}
