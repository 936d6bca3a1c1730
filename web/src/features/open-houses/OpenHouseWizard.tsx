import { useEffect, useMemo, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { supportMailbox } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { randomUuid } from '../../shared/lib/uuid';
import { idOf, numberOf, textOf, type ListingRecord } from '../../shared/listings/types';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { layoutParagraphs } from '../../shared/profile/complianceFooter';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { Modal } from '../../shared/ui/Modal';
import { SaveDraftDialog } from '../../shared/ui/SaveDraftDialog';
import { useToast } from '../../shared/ui/Toast';
import { fetchAnonKey, insertOpenHouse, insertOpenHousePosts, patchOpenHouseStatus } from './openHouseApi';
import {
  draftHasContent,
  keptVariants,
  useOpenHouseStore,
  type CaptionVariant,
  type DraftCampaign,
  type OpenHouseRecord,
} from './openHouseStore';
import {
  campaignWindow,
  clockTime,
  distributeSlots,
  eventDateTime,
  eventLabel,
  friendlyError,
  localInputValue,
  shiftSessionsToToday,
  shortWeekday,
  type EventSession,
} from './openHouseText';
import { SessionEditor } from './SessionEditor';

const STEPS = ['Listing', 'Event Time', 'Captions', 'Schedule', 'Launch'];
const usd = (n: number) => `$${Math.round(n).toLocaleString('en-US')}`;
const orNull = (v: unknown) => {
  const t = textOf(v).trim();
  return t === '' ? null : t;
};

export function sessionFields(sessions: EventSession[], now = new Date()): Partial<DraftCampaign> {
  if (sessions.length === 0)
    return {
      sessions: [],
      event_start: null,
      event_end: null,
      event_label: null,
      campaign_start: null,
      campaign_end: null,
    };
  const start = sessions[0]!.start;
  const end = sessions.reduce((a, s) => (Date.parse(s.end) > Date.parse(a) ? s.end : a), sessions[0]!.end);
  const window = campaignWindow(start, now);
  return {
    sessions,
    event_start: start,
    event_end: end,
    event_label: eventLabel(sessions),
    campaign_start: window.start,
    campaign_end: window.end,
  };
}

export function listingFields(l: ListingRecord): DraftCampaign {
  const price = numberOf(l.list_price);
  return {
    listing_id: idOf(l),
    listing_address: textOf(l.address),
    listing_city: orNull(l.city),
    listing_state: orNull(l.state),
    listing_zip: orNull(l.zip_code),
    listing_price: price > 0 ? price : null,
  };
}

/** Spreads the kept captions over the draft's campaign window, in order. */
function distributeKept(): void {
  const { draft, setVariants } = useOpenHouseStore.getState();
  const kept = keptVariants(draft.variants);
  const slots = distributeSlots(
    kept.length,
    draft.campaign.campaign_start ?? new Date().toISOString(),
    draft.campaign.campaign_end ?? null,
  );
  let i = 0;
  setVariants(
    draft.variants.map((v) => (v._discarded ? v : { ...v, scheduled_for: slots[i++] ?? v.scheduled_for })),
  );
}

function CaptionCard({ v }: { v: CaptionVariant }) {
  const [editing, setEditing] = useState(false);
  const { upsertVariant, discardVariant } = useOpenHouseStore();
  const body = v.caption_body;
  return (
    <div className={`card oh-caption${v._discarded ? ' oh-discarded' : ''}`} data-testid="caption-card">
      <div className="oh-caption-head">
        <strong>{v.angle_label}</strong>
        <span className="header-spacer" />
        <button type="button" className="btn-secondary" onClick={() => setEditing((e) => !e)}>
          {editing ? 'Collapse' : 'Edit'}
        </button>
        <button type="button" className="btn-secondary" onClick={() => discardVariant(v.id)}>
          {v._discarded ? 'Keep' : 'Discard'}
        </button>
      </div>
      {editing ? (
        <textarea
          className="input"
          rows={5}
          aria-label={`Caption ${v.seq}`}
          value={body}
          onChange={(e) => upsertVariant({ ...v, caption_body: e.target.value })}
        />
      ) : (
        <p className="oh-caption-body">{body.length > 240 ? `${body.slice(0, 240)}…` : body}</p>
      )}
    </div>
  );
}

export function OpenHouseWizard({ onClose }: { onClose: () => void }) {
  const { user, accessToken, withAuthRetry } = useAuth();
  const { showToast } = useToast();
  const store = useOpenHouseStore();
  const { draft } = store;
  const { mlsListings, liveListings } = useListingsStore();
  const [query, setQuery] = useState('');
  const [status, setStatus] = useState<string | null>(null);
  const [generating, setGenerating] = useState(false);
  const [launchError, setLaunchError] = useState<string | null>(null);
  const [launching, setLaunching] = useState(false);
  const [askDraft, setAskDraft] = useState(false);
  const step = Math.min(Math.max(draft.step ?? 0, 0), 4);
  const c = draft.campaign;
  const kept = keptVariants(draft.variants);

  // A draft whose days have gone by starts again from today, same hours.
  const shifted = useRef(false);
  useEffect(() => {
    if (shifted.current) return;
    shifted.current = true;
    const moved = shiftSessionsToToday(useOpenHouseStore.getState().draft.campaign.sessions ?? []);
    if (moved) useOpenHouseStore.getState().patchDraftCampaign(sessionFields(moved));
    // Opening on the Schedule step counts as entering it.
    if (useOpenHouseStore.getState().draft.step === 3) distributeKept();
  }, []);

  const all = useMemo(() => [...mlsListings, ...liveListings], [mlsListings, liveListings]);
  const shown = useMemo(() => {
    const q = query.trim().toLowerCase();
    const hits =
      q === ''
        ? all
        : all.filter(
            (l) => textOf(l.address).toLowerCase().includes(q) || textOf(l.city).toLowerCase().includes(q),
          );
    return hits.slice(0, 30);
  }, [all, query]);

  const goTo = (next: number) => {
    if (next === 3) distributeKept();
    store.setWizardStep(next);
  };

  const complete = [
    Boolean(c.listing_id),
    (c.sessions?.length ?? 0) > 0,
    kept.length > 0,
    kept.length > 0 && kept.every((v) => Boolean(v.scheduled_for)),
    true,
  ];

  function requestClose() {
    if (draftHasContent(useOpenHouseStore.getState().draft)) setAskDraft(true);
    else {
      store.clearDraft();
      onClose();
    }
  }

  async function generate() {
    const listingId = c.listing_id;
    if (!listingId || !accessToken || !user) {
      setLaunchError('Pick a listing + event time first.');
      return;
    }
    store.setVariants([]);
    setGenerating(true);
    setStatus('Writing 10 captions… this takes about a minute.');
    try {
      const listing = all.find((l) => idOf(l) === listingId) ?? {
        id: listingId,
        address: c.listing_address,
        city: c.listing_city,
        state: c.listing_state,
        zip_code: c.listing_zip,
        list_price: c.listing_price,
      };
      const reply = (await withAuthRetry(() =>
        ipc_api.generateOpenHouseVariantsV2({
          listing,
          invite: { openHouseEventLabel: c.event_label ?? null },
          count: 10,
        }),
      )) as { variants?: unknown } | null;
      const returned = Array.isArray(reply?.variants) ? (reply.variants as Record<string, unknown>[]) : [];
      const now = new Date().toISOString();
      const variants: CaptionVariant[] = returned.map((r, i) => ({
        id: randomUuid(),
        seq: i + 1,
        angle_id: orNull(r.angle) ?? `angle_${i + 1}`,
        angle_label: orNull(r.label) ?? orNull(r.angle) ?? `Variant ${i + 1}`,
        caption_title: '',
        caption_body: layoutParagraphs(textOf(r.text)),
        scheduled_for: now,
        status: 'queued',
        scans_count: 0,
        bookings_count: 0,
      }));
      for (const v of variants) useOpenHouseStore.getState().upsertVariant(v);
      setStatus(
        variants.length > 0
          ? `${variants.length} captions ready. Edit or discard before launch.`
          : 'No captions came back — try Regenerate.',
      );
      eventLogger.log('open_house.variants_generated', 'open_house', null, {
        count: variants.length,
        dropped: 0,
        listing_id: listingId,
      });
    } catch (error) {
      eventLogger.captureError('open_house.generate_variants', error, {
        listing_id: listingId,
        received_count: 0,
      });
      setStatus(
        error instanceof Error
          ? `${error.message}. Try again in a moment.`
          : 'Generation failed — try again.',
      );
    } finally {
      setGenerating(false);
    }
  }

  async function launch() {
    if (!user?.id || !accessToken || !c.listing_id) return;
    setLaunchError(null);
    setLaunching(true);
    try {
      const key = await fetchAnonKey();
      if (!key) throw new Error('Supabase config unavailable');
      const captions = keptVariants(useOpenHouseStore.getState().draft.variants);
      if (captions.length === 0) throw new Error('Keep at least one variant before launching.');
      const sessions = [...(c.sessions ?? [])].sort((a, b) => Date.parse(a.start) - Date.parse(b.start));
      const fields = sessions.length > 0 ? sessionFields(sessions) : {};
      const profile = readAgentProfile();
      const row = {
        agent_id: user.id,
        listing_id: c.listing_id,
        listing_address: c.listing_address ?? '',
        listing_city: c.listing_city ?? null,
        listing_state: c.listing_state ?? null,
        listing_zip: c.listing_zip ?? null,
        listing_price: c.listing_price ?? null,
        sessions,
        event_start: fields.event_start ?? c.event_start ?? null,
        event_end: fields.event_end ?? c.event_end ?? null,
        event_label: fields.event_label ?? null,
        campaign_start: fields.campaign_start ?? c.campaign_start ?? new Date().toISOString(),
        campaign_end: fields.campaign_end ?? c.campaign_end ?? null,
        agent_name_snap: profile.displayName || profile.firstName || '',
        agent_brokerage_snap: profile.brokerage || '',
        status: 'scheduled',
      };
      const response = await insertOpenHouse(row, accessToken, key);
      if (!response.ok) throw new Error(`Open house insert failed: HTTP ${response.status}`);
      const rows = (await response.json()) as OpenHouseRecord[];
      const created = Array.isArray(rows) ? rows[0] : undefined;
      if (!created?.id) throw new Error('Launch failed');
      const queued = await insertOpenHousePosts(
        captions.map((v) => ({
          open_house_id: created.id,
          agent_id: user.id,
          seq: v.seq,
          angle_id: v.angle_id,
          angle_label: v.angle_label,
          caption_title: v.caption_title,
          caption_body: v.caption_body,
          banner_text: v.banner_text ? v.banner_text : null,
          scheduled_for: v.scheduled_for,
          status: 'queued',
        })),
        accessToken,
        key,
      );
      if (!queued.ok) {
        // An open house without its posts would never post; it is cancelled and the draft kept for a retry.
        await patchOpenHouseStatus(created.id, 'cancelled', accessToken, key).catch(() => undefined);
        throw new Error(`Open house posts insert failed: HTTP ${queued.status}`);
      }
      store.upsertCampaign(created);
      eventLogger.log('open_house.launched', 'open_house', created.id, { variant_count: captions.length });
      showToast(`Open House scheduled — ${captions.length} variants queued`, 'success');
      store.clearDraft();
      onClose();
    } catch (error) {
      setLaunchError(error instanceof Error && error.message ? error.message : 'Launch failed');
    } finally {
      setLaunching(false);
    }
  }

  const windowStart = c.campaign_start ? eventDateTime(c.campaign_start) : '—';
  const windowEnd = c.campaign_end ? eventDateTime(c.campaign_end) : '—';

  return (
    <Modal isOpen onClose={requestClose} size="fullscreen" title="Open House">
      <div className="oh-wizard" data-testid="open-house-wizard">
        <ol className="oh-steps">
          {STEPS.map((name, i) => (
            <li
              key={name}
              className={i <= step ? 'oh-step-done' : ''}
              aria-current={i === step ? 'step' : undefined}
            >
              <span className="oh-step-number">{i + 1}</span> {name}
            </li>
          ))}
        </ol>

        {step === 0 ? (
          <div className="oh-step">
            <h3>Pick a listing</h3>
            <input
              className="input"
              placeholder="Search address or city"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
            />
            {shown.length === 0 ? <p className="oh-muted">No listings — sync your inventory first.</p> : null}
            <div className="oh-listings">
              {shown.map((l) => {
                const id = idOf(l);
                const photo = Array.isArray(l.photo_urls) ? textOf(l.photo_urls[0]) : '';
                const price = numberOf(l.list_price);
                const beds = l.bedrooms ?? l.beds;
                const baths = l.bathrooms ?? l.baths;
                return (
                  <button
                    key={id}
                    type="button"
                    className={`oh-listing${c.listing_id === id ? ' selected' : ''}`}
                    aria-pressed={c.listing_id === id}
                    onClick={() => store.patchDraftCampaign(listingFields(l))}
                  >
                    {photo ? (
                      <img src={photo} alt="" width={48} height={48} />
                    ) : (
                      <span className="oh-photo-blank" />
                    )}
                    <span>
                      <strong>{textOf(l.address)}</strong>
                      <span className="oh-muted">
                        {textOf(l.city) || '—'} · {price > 0 ? usd(price) : '—'} ·{' '}
                        {beds == null || beds === '' ? '?' : String(beds)}
                        bd/{baths == null || baths === '' ? '?' : String(baths)}ba
                      </span>
                    </span>
                  </button>
                );
              })}
            </div>
          </div>
        ) : null}

        {step === 1 ? (
          <div className="oh-step">
            <SessionEditor
              initial={c.sessions}
              onChange={(sessions) =>
                useOpenHouseStore.getState().patchDraftCampaign(sessionFields(sessions))
              }
            />
          </div>
        ) : null}

        {step === 2 ? (
          <div className="oh-step">
            <div className="oh-caption-head">
              <h3>Generate caption variants</h3>
              <span className="header-spacer" />
              <button
                type="button"
                className="btn-primary"
                disabled={generating}
                onClick={() => void generate()}
              >
                {generating ? 'Generating…' : kept.length > 0 ? 'Regenerate' : 'Generate 10 variants'}
              </button>
            </div>
            {status ? <p role="status">{status}</p> : null}
            {!generating && draft.variants.length === 0 && !status ? (
              <p className="oh-muted">
                Click Generate to produce 10 captions with different angles (urgency / lifestyle / investor /
                first-time / family / etc). All 10 post on the day of the event, ~1 per hour leading up to the
                open house. Each takes ~5-8 seconds to write.
              </p>
            ) : null}
            {draft.variants.map((v) => (
              <CaptionCard key={v.id} v={v} />
            ))}
          </div>
        ) : null}

        {step === 3 ? (
          <div className="oh-step">
            <div className="oh-caption-head">
              <h3>Schedule {kept.length} posts</h3>
              <span className="header-spacer" />
              <button type="button" className="btn-secondary" onClick={distributeKept}>
                Auto-distribute
              </button>
            </div>
            <p className="oh-muted">
              Posts will fire between {windowStart} and {windowEnd}. Click any slot to edit.
            </p>
            {kept.map((v) => (
              <div key={v.id} className="oh-slot" data-testid="slot-row">
                <strong>#{v.seq}</strong>
                <span>{v.angle_label}</span>
                <span className="badge">{shortWeekday(v.scheduled_for)}</span>
                <input
                  className="input"
                  type="datetime-local"
                  aria-label={`Slot ${v.seq}`}
                  value={localInputValue(v.scheduled_for)}
                  onChange={(e) => {
                    const at = new Date(e.target.value);
                    if (!Number.isNaN(at.getTime()))
                      store.upsertVariant({ ...v, scheduled_for: at.toISOString() });
                  }}
                />
              </div>
            ))}
          </div>
        ) : null}

        {step === 4 ? (
          <div className="oh-step">
            <h3>Ready to launch</h3>
            <p>{c.listing_address}</p>
            <div>Event sessions:</div>
            <ul>
              {(c.sessions ?? []).map((s) => (
                <li key={s.start}>
                  {eventDateTime(s.start)} → {clockTime(s.end)}
                </li>
              ))}
            </ul>
            <div>Variants: {kept.length} posts</div>
            <div>
              Campaign window: {windowStart} → {windowEnd}
            </div>
            {launchError ? (
              <div className="card oh-error" role="alert">
                <p>{friendlyError(launchError, 'launching the open house')}</p>
                <div className="oh-caption-head">
                  <button
                    type="button"
                    className="btn-primary"
                    onClick={() => {
                      setLaunchError(null);
                      void launch();
                    }}
                  >
                    Try again
                  </button>
                  <button
                    type="button"
                    className="btn-secondary"
                    onClick={() =>
                      void ipc_api
                        .openMailto(
                          `mailto:${supportMailbox}?subject=Open%20House%20Mode%20issue&body=What%20I%20was%20doing%3A%20`,
                        )
                        .catch(() => {})
                    }
                  >
                    Email support
                  </button>
                  <button type="button" className="btn-secondary" onClick={() => setLaunchError(null)}>
                    Dismiss
                  </button>
                </div>
              </div>
            ) : null}
            <p className="oh-muted">
              Clicking Launch saves the campaign and queues the posts. Posts fire automatically at the
              scheduled times. You can pause or cancel from the Open Houses list anytime.
            </p>
          </div>
        ) : null}

        <div className="oh-footer">
          <button type="button" className="btn-secondary" onClick={requestClose}>
            Cancel
          </button>
          <span className="header-spacer" />
          <button
            type="button"
            className="btn-secondary"
            disabled={step === 0}
            onClick={() => goTo(step - 1)}
          >
            Back
          </button>
          {step < 4 ? (
            <button
              type="button"
              className="btn-primary"
              disabled={!complete[step]}
              onClick={() => goTo(step + 1)}
            >
              Next →
            </button>
          ) : (
            <button type="button" className="btn-primary" disabled={launching} onClick={() => void launch()}>
              {launching ? 'Launching…' : 'Launch Open House'}
            </button>
          )}
        </div>
      </div>

      <SaveDraftDialog
        isOpen={askDraft}
        screen="Open Houses"
        onKeepEditing={() => setAskDraft(false)}
        onDiscard={() => {
          store.clearDraft();
          setAskDraft(false);
          onClose();
        }}
        onSave={() => {
          showToast('Draft saved — pick it back up anytime from Open Houses.', 'success');
          setAskDraft(false);
          onClose();
        }}
      />
    </Modal>
  );
}
