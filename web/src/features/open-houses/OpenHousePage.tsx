import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { confirmDialog } from '../../shared/ipc/plugins';
import { confirmAddressOn } from '../../shared/posting/addressConfirm';
import { idOf } from '../../shared/listings/types';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson, readText } from '../../shared/stores/webStorage';
import { useToast } from '../../shared/ui/Toast';
import { cancelQueuedPosts, fetchAnonKey, loadOpenHouses, patchOpenHouseStatus } from './openHouseApi';
import { draftHasContent, useOpenHouseStore, type OpenHouseRecord } from './openHouseStore';
import { clockTime, eventDateTime, relativeTime } from './openHouseText';
import { listingFields, OpenHouseWizard } from './OpenHouseWizard';
import './openHouses.css';

const LIVE = new Set(['active', 'scheduled', 'paused']);
const PAST = new Set(['archived', 'cancelled']);
const DONE_WORD: Record<string, string> = { paused: 'paused', scheduled: 'resumed', cancelled: 'cancelled' };

function readIncludeAddress(): boolean {
  const stored = readText(STORED_KEYS.openhouseIncludeAddress);
  if (stored === 'true' || stored === 'false') return stored === 'true';
  const defaults = readJson<{ additionalInfo?: { address?: unknown } } | null>(
    STORED_KEYS.settingsPosting,
    null,
  );
  return defaults?.additionalInfo?.address === true;
}

function isOver(row: OpenHouseRecord, now: number): boolean {
  const end = Date.parse(row.event_end ?? '');
  return Number.isFinite(end) && end < now;
}

function OpenHouseRow({
  row,
  onStatus,
}: {
  row: OpenHouseRecord;
  onStatus: (row: OpenHouseRecord, status: string) => void;
}) {
  const sessions = Array.isArray(row.sessions) ? row.sessions : [];
  const status = row.status ?? '';
  const pill =
    status === 'active' ? 'oh-pill-active' : status === 'scheduled' ? 'oh-pill-scheduled' : 'oh-pill-muted';
  return (
    <div className="card oh-row" data-testid="open-house-row">
      <div className="oh-row-main">
        <strong>{row.listing_address || row.listing_id}</strong>
        {sessions.length > 1 ? (
          <>
            {sessions.map((s) => (
              <div key={s.start} className="oh-muted">
                {eventDateTime(s.start)} — {clockTime(s.end)}
              </div>
            ))}
            <div className="oh-muted">· first event {relativeTime(row.event_start)}</div>
          </>
        ) : (
          <div className="oh-muted">
            {row.event_start ? eventDateTime(row.event_start) : '—'} —{' '}
            {row.event_end ? clockTime(row.event_end) : '—'} · event {relativeTime(row.event_start)}
          </div>
        )}
        <div className="oh-muted">
          {row.posts_published ?? 0} posts published · {row.bookings_count ?? 0} bookings
        </div>
      </div>
      <span className={`oh-pill ${pill}`}>{status.toUpperCase()}</span>
      <div className="oh-actions">
        {status === 'active' || status === 'scheduled' ? (
          <button type="button" className="btn-secondary" onClick={() => onStatus(row, 'paused')}>
            Pause
          </button>
        ) : null}
        {status === 'paused' ? (
          <button type="button" className="btn-secondary" onClick={() => onStatus(row, 'scheduled')}>
            Resume
          </button>
        ) : null}
        {LIVE.has(status) ? (
          <button type="button" className="btn-danger" onClick={() => onStatus(row, 'cancelled')}>
            Cancel campaign
          </button>
        ) : null}
      </div>
    </div>
  );
}

export default function OpenHousePage() {
  const { user, accessToken } = useAuth();
  const { showToast } = useToast();
  const location = useLocation();
  const navigate = useNavigate();
  const { campaigns, draft, setCampaigns, clearDraft, patchDraftCampaign } = useOpenHouseStore();
  const [loading, setLoading] = useState(false);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [includeAddress, setIncludeAddress] = useState(readIncludeAddress);
  const switchAddress = async (on: boolean) => {
    if (on && !(await confirmAddressOn())) return;
    setIncludeAddress(on);
    try {
      localStorage.setItem(STORED_KEYS.openhouseIncludeAddress, String(on));
    } catch {
      // Not stored: the switch still shows the choice for now.
    }
  };
  const userId = user?.id ?? null;

  const reload = useCallback(async () => {
    if (!accessToken || !userId) return;
    setLoading(true);
    try {
      const key = await fetchAnonKey();
      if (!key) return;
      const rows = await loadOpenHouses(userId, accessToken, key);
      if (rows) setCampaigns(rows);
    } catch {
      // A failed load keeps the stored list.
    } finally {
      setLoading(false);
    }
  }, [accessToken, userId, setCampaigns]);

  useEffect(() => {
    void reload();
  }, [reload]);

  // A listing handed over by another screen starts the wizard once.
  const handedOver = useRef(false);
  useEffect(() => {
    // The page stays mounted on every path: only a visit to its own route hands a listing over.
    if (handedOver.current || location.pathname !== '/open-houses') return;
    const ids = (location.state as { selectedIds?: unknown } | null)?.selectedIds;
    if (!Array.isArray(ids) || ids.length === 0) return;
    const { mlsListings, liveListings } = useListingsStore.getState();
    const listing = [...mlsListings, ...liveListings].find((l) => ids.includes(idOf(l)));
    if (!listing) return;
    handedOver.current = true;
    patchDraftCampaign(listingFields(listing));
    setWizardOpen(true);
    void navigate(location.pathname, { replace: true, state: null });
  }, [location, navigate, patchDraftCampaign]);

  async function changeStatus(row: OpenHouseRecord, status: string) {
    if (status === 'cancelled') {
      const ok = await confirmDialog(
        'Cancel this open house campaign? Posts already published will stay live, but no more will fire.',
        { kind: 'warning' },
      ).catch(() => false);
      if (!ok) return;
    }
    if (!userId || !accessToken) return;
    try {
      const key = await fetchAnonKey();
      if (!key) return;
      const response = await patchOpenHouseStatus(row.id, status, accessToken, key);
      if (!response.ok) {
        showToast("Couldn't update the campaign. Try again in a sec.", 'error');
        return;
      }
      if (status === 'cancelled') await cancelQueuedPosts(row.id, accessToken, key).catch(() => undefined);
      await reload();
      showToast(`Campaign ${DONE_WORD[status]}.`, 'success');
    } catch {
      showToast("Couldn't update the campaign. Check your connection.", 'error');
    }
  }

  const now = Date.now();
  const live = campaigns.filter((r) => LIVE.has(r.status ?? ''));
  const past = campaigns.filter((r) => PAST.has(r.status ?? '') || isOver(r, now));
  const showDraft = !wizardOpen && draftHasContent(draft);

  return (
    <div className="oh-page" data-testid="page-open-houses">
      <div className="oh-header">
        <div>
          <h1>Open Houses</h1>
          <p className="oh-muted">One open house. Ten posts across the day, one per hour.</p>
        </div>
        <span className="header-spacer" />
        <button
          type="button"
          className="btn-primary"
          disabled={!userId || !accessToken}
          onClick={() => setWizardOpen(true)}
        >
          + New Open House
        </button>
      </div>

      <label className="oh-switch">
        <input
          type="checkbox"
          checked={includeAddress}
          onChange={(e) => void switchAddress(e.target.checked)}
        />
        Address
      </label>

      {showDraft ? (
        <div className="card oh-draft">
          <div>
            <strong>Draft in progress</strong>
            <div>{draft.campaign.listing_address || 'Untitled open house'}</div>
            <div className="oh-muted">Pick up right where you left off.</div>
          </div>
          <span className="header-spacer" />
          <button type="button" className="btn-secondary" onClick={clearDraft}>
            Discard
          </button>
          <button type="button" className="btn-primary" onClick={() => setWizardOpen(true)}>
            Continue setup →
          </button>
        </div>
      ) : null}

      <section className="oh-section">
        <h2>Active + Scheduled {live.length > 0 ? <span className="badge">{live.length}</span> : null}</h2>
        {live.length === 0 ? (
          <p className="oh-muted">
            {showDraft
              ? 'Finish your draft above to schedule your first open house.'
              : loading
                ? 'Loading…'
                : 'No active open houses. Click "+ New Open House" above to plan one.'}
          </p>
        ) : (
          live.map((row) => (
            <OpenHouseRow key={row.id} row={row} onStatus={(r, s) => void changeStatus(r, s)} />
          ))
        )}
      </section>

      {past.length > 0 ? (
        <section className="oh-section">
          <h2>Past</h2>
          {past.slice(0, 10).map((row) => (
            <OpenHouseRow key={row.id} row={row} onStatus={(r, s) => void changeStatus(r, s)} />
          ))}
        </section>
      ) : null}

      {wizardOpen ? (
        <OpenHouseWizard
          onClose={() => {
            setWizardOpen(false);
            void reload();
          }}
        />
      ) : null}
    </div>
  );
}
