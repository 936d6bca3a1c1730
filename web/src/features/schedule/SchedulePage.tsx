import './schedule.css';

import { useMemo, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { confirmDialog } from '../../shared/ipc/plugins';
import { idOf, type ListingRecord } from '../../shared/listings/types';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import {
  buildScheduledPost,
  CADENCES,
  clockLabel,
  DELAY_STEPS,
  delayStepIndex,
  estimateText,
  fewerPhotos,
  initialMix,
  localDateText,
  MAX_SELECTED,
  mixSummary,
  SCHEDULE_NOT_SAVED,
  storeScheduledPost,
  TIME_CHOICES,
  tomorrowText,
  validate,
  windowSummary,
  type Cadence,
  type ScheduleForm,
} from './scheduleEntry';

interface NavState {
  selectedIds?: unknown;
  source?: unknown;
  photosPerPost?: unknown;
  delayBetweenPosts?: unknown;
  timesPerListing?: unknown;
}

const SMART_POINTS: readonly [string, string][] = [
  ['Fresh photos', 'rotates to a different set from your library each run'],
  ['Unique descriptions', 'AI writes new copy every time, never the same twice'],
  ['Natural timing', 'varies the exact posting window for better visibility'],
  [
    'Photo cycling',
    'after all photos are used, they cycle back with subtle variations (crop, quality) for uniqueness',
  ],
];

const capitalised = (c: Cadence) => c.charAt(0).toUpperCase() + c.slice(1);

export default function SchedulePage() {
  const location = useLocation();
  const navigate = useNavigate();
  const { user } = useAuth();
  const nav = (location.state ?? {}) as NavState;
  const source = typeof nav.source === 'string' && nav.source !== '' ? nav.source : '/';
  const selectedIds = useMemo(
    () => (Array.isArray(nav.selectedIds) ? nav.selectedIds.map(String) : []),
    [nav.selectedIds],
  );
  const mls = useListingsStore((s) => s.mlsListings);
  const live = useListingsStore((s) => s.liveListings);
  const listings = useMemo(() => {
    const wanted = new Set(selectedIds.slice(0, MAX_SELECTED));
    const picked: ListingRecord[] = [];
    const seen = new Set<string>();
    for (const row of [...mls, ...live]) {
      const id = idOf(row);
      if (wanted.has(id) && !seen.has(id)) {
        seen.add(id);
        picked.push(row);
      }
    }
    return picked;
  }, [mls, live, selectedIds]);

  const [form, setForm] = useState<ScheduleForm>(() => ({
    date: tomorrowText(),
    start: '09:00',
    end: '21:00',
    cadence: 'once',
    includeAddress: false,
    ...initialMix(nav),
  }));
  const [notSaved, setNotSaved] = useState(false);
  const set = (patch: Partial<ScheduleForm>) => setForm((f) => ({ ...f, ...patch }));
  const goBack = () => void navigate(source);

  if (listings.length === 0) {
    return (
      <div className="schedule-page schedule-empty" data-testid="page-schedule">
        <p>No listings selected.</p>
        <button type="button" className="btn-secondary" onClick={goBack}>
          Go Back
        </button>
      </div>
    );
  }

  const checks = validate(form, listings.length);
  const totalPosts = listings.length * form.timesPerListing;
  const estimate = estimateText(totalPosts, form.delayMinutes);
  const fewer = fewerPhotos(listings, form.photosPerPost, form.timesPerListing);

  const toggleAddress = async () => {
    if (form.includeAddress) {
      set({ includeAddress: false });
      return;
    }
    const yes = await confirmDialog(
      'Are you sure you want to turn this on and expose the address on your postings?',
      { kind: 'warning' },
    ).catch(() => false);
    if (yes) set({ includeAddress: true });
  };

  const schedule = () => {
    if (!user || !checks.canSchedule) return;
    const entry = buildScheduledPost(form, listings);
    // A refused write must not read as scheduled: the agent stays here with the form as it is.
    if (!storeScheduledPost(entry)) {
      setNotSaved(true);
      return;
    }
    setNotSaved(false);
    eventLogger.log('schedule.created', 'schedule', String(entry.id), {
      scheduled_for: entry.scheduledFor,
      repeat: entry.repeat,
      listing_count: entry.listingCount,
      is_repost: entry.isRepost,
    });
    goBack();
  };

  return (
    <div className="schedule-page" data-testid="page-schedule">
      <header className="schedule-head">
        <button type="button" className="icon-button" aria-label="Back" onClick={goBack}>
          ←
        </button>
        <h1>Schedule Your Strategy</h1>
        <span className="badge badge-info">~{listings.length} listing(s) selected</span>
      </header>
      {notSaved ? (
        <div className="note-error schedule-banner" role="alert">
          {SCHEDULE_NOT_SAVED}
        </div>
      ) : null}
      {checks.past ? (
        <div className="note-error schedule-banner" role="alert">
          Scheduled time must be in the future.
        </div>
      ) : null}
      <div className="schedule-columns">
        <section className="card schedule-card">
          <h2>Date &amp; Time</h2>
          <label className="schedule-field">
            Date
            <input
              className="input"
              type="date"
              value={form.date}
              min={localDateText(new Date())}
              onChange={(e) => set({ date: e.target.value })}
            />
          </label>
          <div className="schedule-times">
            <label className="schedule-field">
              Start Time
              <select className="input" value={form.start} onChange={(e) => set({ start: e.target.value })}>
                {TIME_CHOICES.map((t) => (
                  <option key={t} value={t}>
                    {clockLabel(t)}
                  </option>
                ))}
              </select>
            </label>
            <label className="schedule-field">
              End Time
              <select className="input" value={form.end} onChange={(e) => set({ end: e.target.value })}>
                {TIME_CHOICES.map((t) => (
                  <option key={t} value={t}>
                    {clockLabel(t)}
                  </option>
                ))}
              </select>
            </label>
          </div>
          {checks.sameTime ? <p className="schedule-error">Start and end time cannot be the same.</p> : null}
          <h2>Posting Cadence</h2>
          <div className="schedule-cadence" role="group" aria-label="Posting Cadence">
            {CADENCES.map((c) => (
              <button
                key={c}
                type="button"
                className={form.cadence === c ? 'btn-primary' : 'btn-secondary'}
                aria-pressed={form.cadence === c}
                onClick={() => set({ cadence: c })}
              >
                {capitalised(c)}
              </button>
            ))}
          </div>
          {form.cadence !== 'once' ? (
            <div className="schedule-smart" data-testid="smart-strategy">
              <strong>Your smart posting strategy</strong>
              <p>{form.cadence === 'daily' ? 'Each day' : 'Each week'}, the system automatically:</p>
              <ul>
                {SMART_POINTS.map(([title, text]) => (
                  <li key={title}>
                    <strong>{title}</strong> — {text}
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
        </section>
        <section className="card schedule-card">
          <h2>Your Posting Mix</h2>
          <label className="schedule-field">
            Photos per post: {form.photosPerPost}
            <input
              type="range"
              min={1}
              max={50}
              value={form.photosPerPost}
              onChange={(e) => set({ photosPerPost: Number(e.target.value) })}
            />
          </label>
          <div className="schedule-switch-row">
            <button
              type="button"
              role="switch"
              aria-checked={form.includeAddress}
              aria-label="Address"
              className="schedule-switch"
              onClick={() => void toggleAddress()}
            />
            <span>
              <strong>Address</strong> Adds the property&apos;s full address to the top of this post. Off by
              default — turn it on only if you want the address shared in the listing.
            </span>
          </div>
          <label className="schedule-field">
            Delay between posts ~{form.delayMinutes} min
            <input
              type="range"
              min={0}
              max={DELAY_STEPS.length - 1}
              value={delayStepIndex(form.delayMinutes)}
              onChange={(e) => set({ delayMinutes: DELAY_STEPS[Number(e.target.value)] })}
            />
            <span className="schedule-ends">
              <span>~7 min</span>
              <span>~60 min</span>
            </span>
          </label>
          <label className="schedule-field">
            Post each listing {form.timesPerListing === 1 ? 'once' : `${form.timesPerListing}×`}
            <input
              type="range"
              min={1}
              max={10}
              value={form.timesPerListing}
              onChange={(e) => set({ timesPerListing: Number(e.target.value) })}
            />
            <span className="schedule-ends">
              <span>1×</span>
              <span>10×</span>
            </span>
          </label>
          {form.timesPerListing > 1 ? (
            <p className="schedule-note">
              Each round uses a different set of photos from your library — more rounds means more unique
              posts and greater visibility.
            </p>
          ) : null}
          {fewer ? (
            <div className="schedule-warning" data-testid="fewer-photos">
              <strong>~{fewer.count} listing(s) with fewer photos per post</strong>
              <p>
                With ~{fewer.average} photos and {form.timesPerListing} rounds, each post gets ~
                {fewer.perPost} photo(s) instead of {form.photosPerPost}. All photos stay unique per round.
              </p>
            </div>
          ) : null}
          {estimate ? (
            <p className="schedule-estimate">
              Estimated time <strong>{estimate}</strong>
            </p>
          ) : null}
          {selectedIds.length > MAX_SELECTED ? (
            <div className="schedule-warning" data-testid="cap-notice">
              <strong>Capped at 10 per batch</strong>
              <p>You selected {selectedIds.length} — scheduling your first 10.</p>
            </div>
          ) : null}
          {totalPosts > 30 ? (
            <div className="schedule-warning" data-testid="volume-warning">
              <strong>~{totalPosts} posts per session — high volume</strong>
              <p>
                Posting more than ~30 listings per day can reduce your account&apos;s visibility and reach.
                For best results, spread posts across multiple days.
              </p>
            </div>
          ) : null}
        </section>
      </div>
      <footer className="schedule-footer">
        <div>
          <div data-testid="schedule-window">{windowSummary(form)}</div>
          <div className="schedule-mix" data-testid="schedule-mix">
            {mixSummary(form, totalPosts)}
          </div>
        </div>
        <div className="schedule-actions">
          <button type="button" className="btn-secondary" onClick={goBack}>
            Cancel
          </button>
          <button type="button" className="btn-primary" disabled={!checks.canSchedule} onClick={schedule}>
            Schedule
          </button>
        </div>
      </footer>
    </div>
  );
}
