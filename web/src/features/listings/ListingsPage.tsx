import './listings.css';

import { useCallback, useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { self_test } from '../../shared/health/selfTest';
import { ipc_api } from '../../shared/ipc/api';
import { confirmDialog } from '../../shared/ipc/plugins';
import { saveFile } from '../../shared/lib/download';
import { withPostedState } from '../../shared/listings/postedState';
import type { ListingRecord } from '../../shared/listings/types';
import { runRecorded } from '../../shared/outbox/recorded';
import {
  listingPermissionStatus,
  ownBrokerageAllowed,
  readOwnBrokerageAttestation,
  readPermissionRecords,
  type PermissionState,
} from '../../shared/permissions/permissionStatus';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { DOM_SIGNALS, dispatchSignal, SESSION_KEYS, STORED_KEYS } from '../../shared/stores/storedKeys';
import { removeKey } from '../../shared/stores/webStorage';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { useToast } from '../../shared/ui/Toast';
import { createListingActions, type ActionSession } from './actions';
import {
  applyFilters,
  brokerageOptions,
  DEFAULT_FILTERS,
  distinctValues,
  exportCsv,
  exportFileName,
  filtersChanged,
  listingKey,
  type ListingFilters,
  type ListingsTab,
} from './filters';
import { ListingsAge } from './ListingsAge';
import { ListingPreview } from './ListingPreview';
import { ListingsTable } from './ListingsTable';

const SOON_TOOLTIP = 'Coming soon — shipping in a later update';
const QUICK_SELECT = [5, 10, 25] as const;
const ROW_CLOCK_MS = 60_000;

function initialTab(): ListingsTab {
  try {
    return sessionStorage.getItem(SESSION_KEYS.listingsTab) === 'mls' ? 'mls' : 'live';
  } catch {
    return 'live';
  }
}

function toggled(set: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

function withIds(set: ReadonlySet<string>, ids: readonly string[], on: boolean): Set<string> {
  const next = new Set(set);
  for (const id of ids) {
    if (on) next.add(id);
    else next.delete(id);
  }
  return next;
}

/** The permission state of each listing, re-read when the agent's profile or records change. */
function usePermissionOf(): (listing: ListingRecord) => PermissionState {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const bump = () => setVersion((v) => v + 1);
    window.addEventListener(DOM_SIGNALS.agentProfileUpdated, bump);
    window.addEventListener('storage', bump);
    return () => {
      window.removeEventListener(DOM_SIGNALS.agentProfileUpdated, bump);
      window.removeEventListener('storage', bump);
    };
  }, []);
  return useMemo(() => {
    void version;
    const brokerage = readAgentProfile().brokerage ?? null;
    const records = readPermissionRecords();
    const ownAllowed = ownBrokerageAllowed(readOwnBrokerageAttestation(), brokerage);
    return (listing) => listingPermissionStatus(listing, brokerage, records, ownAllowed);
  }, [version]);
}

// A dialog that cannot be shown counts as "no": nothing destructive happens unasked.
async function askFirst(message: string, title: string): Promise<boolean> {
  try {
    return await confirmDialog(message, { title, kind: 'warning' });
  } catch (error) {
    console.error('[Listings] confirm dialog failed:', error);
    return false;
  }
}

export default function ListingsPage() {
  const { user, accessToken } = useAuth();
  const { showToast } = useToast();
  const navigate = useNavigate();
  const mlsListings = useListingsStore((s) => s.mlsListings);
  const liveListings = useListingsStore((s) => s.liveListings);
  const mlsLoading = useListingsStore((s) => s.mlsLoading);
  const liveLoading = useListingsStore((s) => s.liveLoading);
  const mlsError = useListingsStore((s) => s.mlsError);
  const liveError = useListingsStore((s) => s.liveError);
  const lastMlsFetch = useListingsStore((s) => s.lastMlsFetch);

  const [tab, setTab] = useState<ListingsTab>(initialTab);
  const [filters, setFilters] = useState<ListingFilters>({ ...DEFAULT_FILTERS });
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [favorites, setFavorites] = useState<Set<string>>(() => new Set());
  const [hovered, setHovered] = useState<string | null>(null);
  const [previewed, setPreviewed] = useState<ListingRecord | null>(null);
  const [deleting, setDeleting] = useState<Set<string>>(() => new Set());
  const [renewing, setRenewing] = useState<Set<string>>(() => new Set());
  const [now, setNow] = useState(() => Date.now());
  const permissionOf = usePermissionOf();

  // The rows' health counts whole days: a tick a minute keeps it true without drawing every row again
  // each second.
  useEffect(() => {
    const tick = () => setNow(Date.now());
    const timer = setInterval(tick, ROW_CLOCK_MS);
    // The clock may have jumped meanwhile (a machine waking from sleep): the window's return reads it anew.
    window.addEventListener('focus', tick);
    document.addEventListener('visibilitychange', tick);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', tick);
      document.removeEventListener('visibilitychange', tick);
    };
  }, []);

  const session = useMemo<ActionSession | null>(
    () => (user && accessToken ? { userId: user.id, accessToken } : null),
    [user, accessToken],
  );

  const actions = useMemo(
    () =>
      createListingActions({
        store: () => useListingsStore.getState(),
        storage: () => localStorage,
        session: () => session,
        confirm: askFirst,
        toast: showToast,
        runRecorded,
        deleteMarketplaceListings: (params) => ipc_api.deleteMarketplaceListings(params),
        renewFacebookListing: (params) => ipc_api.renewFacebookListing(params),
        selfTest: (s) => self_test({ user: { id: s.userId }, accessToken: s.accessToken }),
        log: (action, category, entityId, metadata) => eventLogger.log(action, category, entityId, metadata),
        capture: (scope, error, context) => eventLogger.captureError(scope, error, context),
        setDeleting: (ids, busy) => setDeleting((set) => withIds(set, ids, busy)),
        setRenewing: (id, busy) => setRenewing((set) => withIds(set, [id], busy)),
      }),
    [session, showToast],
  );

  const mlsRows = useMemo(() => withPostedState(mlsListings, liveListings), [mlsListings, liveListings]);
  const source = tab === 'live' ? liveListings : mlsRows;
  // Another tab or new rows (a post just made or renewed) take their age from a fresh reading of the clock.
  useEffect(() => setNow(Date.now()), [source]);
  const rows = useMemo(
    () => applyFilters(source, filters, { tab, favorites, permissionOf }),
    [source, filters, tab, favorites, permissionOf],
  );
  const brokerages = useMemo(() => brokerageOptions(rows), [rows]);
  const states = useMemo(() => distinctValues(rows, 'state'), [rows]);
  const cities = useMemo(() => distinctValues(rows, 'city'), [rows]);
  // The MLS listings that a marketplace post can be linked to, whichever tab shows.
  const linkedCount = useMemo(
    () =>
      mlsListings.filter((l) => l.mls_number !== undefined && l.mls_number !== null && l.mls_number !== '')
        .length,
    [mlsListings],
  );

  const setFilter = <K extends keyof ListingFilters>(key: K, value: ListingFilters[K]) =>
    setFilters((f) => ({ ...f, [key]: value }));

  const switchTab = (next: ListingsTab) => {
    setTab(next);
    setSelected(new Set());
    setFilters({ ...DEFAULT_FILTERS });
    try {
      sessionStorage.setItem(SESSION_KEYS.listingsTab, next);
    } catch {
      // The tab is only remembered for this session anyway.
    }
  };

  const clearSelection = useCallback(() => setSelected(new Set()), []);
  const selectedIds = [...selected];
  const goWithSelection = (path: string) => navigate(path, { state: { selectedIds, source: '/listings' } });

  const clearApp = async () => {
    if (
      !(await askFirst(
        'Remove all listings from the app? (They will NOT be removed from Facebook)',
        'Clear App',
      ))
    )
      return;
    useListingsStore.getState().clearAll();
    removeKey(STORED_KEYS.liveListings);
    setSelected(new Set());
    setFavorites(new Set());
  };

  const clearAll = async () => {
    if (!(await askFirst('Clear all selections and favorites?', 'Clear All'))) return;
    setSelected(new Set());
    setFavorites(new Set());
    setFilters({ ...DEFAULT_FILTERS });
  };

  const importFrom = async (kind: 'file' | 'folder') => {
    if (!session) return;
    const params = { access_token: session.accessToken, user_id: session.userId, preview_only: false };
    try {
      if (kind === 'file') await ipc_api.importCsv(params);
      else await ipc_api.importCsvFolder(params);
      const answer = await ipc_api.fetchListings({
        access_token: session.accessToken,
        user_id: session.userId,
      });
      useListingsStore.getState().setMlsListings(Array.isArray(answer) ? (answer as ListingRecord[]) : []);
    } catch (error) {
      console.error(kind === 'file' ? 'Failed to import CSV:' : 'Failed to import folder:', error);
    }
  };

  const retry = () => {
    const store = useListingsStore.getState();
    if (tab === 'live') {
      store.setLiveError(null);
      store.setLiveLoading(true);
    } else {
      store.setMlsError(null);
      store.setMlsLoading(true);
    }
    dispatchSignal(DOM_SIGNALS.listingsRetry);
  };

  const loading = mlsLoading || liveLoading;
  const tabError = tab === 'live' ? liveError : mlsError;

  return (
    <div className="listings-page" data-testid="page-listings">
      <div className="listings-topbar">
        <button
          type="button"
          className="btn-danger"
          onClick={() => void actions.deleteSelected(selectedIds, clearSelection)}
        >
          Delete Selected
        </button>
        <button type="button" className="btn-secondary" onClick={() => void clearApp()}>
          Clear App
        </button>
        <button
          type="button"
          className="btn-secondary"
          onClick={() => showToast('Use the Sync FB feature to manage Facebook listings.', 'info')}
        >
          Clear FB
        </button>
        <button type="button" className="btn-secondary" onClick={() => void clearAll()}>
          Clear All
        </button>
      </div>

      <div className="listings-total">
        <span className="fresh-dot" />
        <span data-testid="listings-total">{rows.length} Total Listings</span>
      </div>

      <div className="listings-tabs" role="tablist">
        {(
          [
            ['live', 'Live Listings'],
            ['mls', 'All Listings'],
          ] as const
        ).map(([value, label]) => (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={tab === value}
            className={`listings-tab${tab === value ? ' active' : ''}`}
            onClick={() => tab !== value && switchTab(value)}
          >
            {label}
          </button>
        ))}
      </div>

      <div className="card listings-filters">
        <input
          className="input listings-search"
          type="search"
          placeholder="Search address, listing ID, ref #, agent..."
          value={filters.search}
          onChange={(e) => setFilter('search', e.target.value)}
        />
        <select
          className="input"
          aria-label="Brokerage"
          value={filters.brokerage}
          onChange={(e) => setFilter('brokerage', e.target.value)}
        >
          <option value="all">All Brokerages</option>
          {brokerages.map((b) => (
            <option key={b.value} value={b.value}>
              {b.label} ({b.count})
            </option>
          ))}
        </select>
        <select
          className="input"
          aria-label="Permission"
          title="Filter by your permission status for each listing"
          value={filters.permission}
          onChange={(e) => setFilter('permission', e.target.value)}
        >
          <option value="all">All Permissions</option>
          <option value="postable">📬 Postable (own + approved)</option>
          <option value="own">🏠 Own brokerage (attested)</option>
          <option value="needs_attestation">🔒 Locked (need to confirm)</option>
          <option value="approved">✅ Cross-brokerage approved</option>
          <option value="requestable">📝 Eligible to request</option>
        </select>
        <select
          className="input"
          aria-label="State"
          value={filters.state}
          onChange={(e) => setFilter('state', e.target.value)}
        >
          <option value="all">All States</option>
          {states.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
        </select>
        <select
          className="input"
          aria-label="City"
          value={filters.city}
          onChange={(e) => setFilter('city', e.target.value)}
        >
          <option value="all">All Cities</option>
          {cities.map((c) => (
            <option key={c} value={c}>
              {c}
            </option>
          ))}
        </select>
        <select
          className="input"
          aria-label="Category"
          value={filters.category}
          onChange={(e) => setFilter('category', e.target.value)}
        >
          <option value="all">All Categories</option>
          <option value="residential_sale">For Sale</option>
          <option value="residential_lease" disabled>
            For Lease · Soon
          </option>
        </select>
        <select
          className="input"
          aria-label="Type"
          value={filters.property_type}
          onChange={(e) => setFilter('property_type', e.target.value)}
        >
          <option value="all">All Types</option>
          <option value="Apartment">Apartment</option>
          <option value="House">House</option>
          <option value="Townhouse">Townhouse</option>
        </select>
        <select
          className="input"
          aria-label="Beds"
          value={filters.beds}
          onChange={(e) => setFilter('beds', e.target.value)}
        >
          <option value="all">Beds</option>
          {[1, 2, 3, 4, 5].map((n) => (
            <option key={n} value={String(n)}>
              {n}+
            </option>
          ))}
        </select>
        <select
          className="input"
          aria-label="Baths"
          value={filters.baths}
          onChange={(e) => setFilter('baths', e.target.value)}
        >
          <option value="all">Baths</option>
          {[1, 2, 3, 4].map((n) => (
            <option key={n} value={String(n)}>
              {n}+
            </option>
          ))}
        </select>
        <input
          className="input listings-price"
          placeholder="Min $"
          aria-label="Min $"
          value={filters.min_price}
          onChange={(e) => setFilter('min_price', e.target.value)}
        />
        <input
          className="input listings-price"
          placeholder="Max $"
          aria-label="Max $"
          value={filters.max_price}
          onChange={(e) => setFilter('max_price', e.target.value)}
        />
        <label className="listings-check">
          <input
            type="checkbox"
            checked={filters.hideMlsLinked}
            onChange={(e) => setFilter('hideMlsLinked', e.target.checked)}
          />
          Hide linked ({linkedCount})
        </label>
        <label className="listings-check">
          <input
            type="checkbox"
            checked={filters.favoritesOnly}
            onChange={(e) => setFilter('favoritesOnly', e.target.checked)}
          />
          Favorites ({favorites.size})
        </label>
        {filtersChanged(filters) ? (
          <button type="button" className="btn-secondary" onClick={() => setFilters({ ...DEFAULT_FILTERS })}>
            Reset
          </button>
        ) : null}
        <span className="header-spacer" />
        <button type="button" className="btn-secondary" onClick={() => void importFrom('file')}>
          Import CSV
        </button>
        <button type="button" className="btn-secondary" onClick={() => void importFrom('folder')}>
          Import Folder
        </button>
        <button
          type="button"
          className="btn-secondary"
          onClick={() =>
            void saveFile(
              new Blob([exportCsv(rows)], { type: 'text/csv;charset=utf-8;' }),
              exportFileName(new Date()),
              showToast,
            )
          }
        >
          Export CSV
        </button>
      </div>

      <div className="listings-summary">
        <span>Showing {rows.length} listings</span>
        <ListingsAge key={lastMlsFetch ?? ''} lastFetch={lastMlsFetch} />
        <span>{selected.size} selected</span>
        <span className="header-spacer" />
        <button type="button" className="btn-secondary" disabled title={SOON_TOOLTIP}>
          Cross-Brokerage · Soon
        </button>
        <button
          type="button"
          className="btn-secondary"
          disabled={selected.size === 0}
          onClick={() => goWithSelection('/schedule')}
        >
          Schedule ({selected.size})
        </button>
        <button
          type="button"
          className="btn-primary"
          disabled={selected.size === 0}
          onClick={() => goWithSelection('/posting')}
        >
          Post Now ({selected.size})
        </button>
        <button type="button" className="btn-secondary" disabled title={SOON_TOOLTIP}>
          Open House · Soon
        </button>
      </div>

      <div className="listings-quick">
        <span>Quick select:</span>
        {QUICK_SELECT.map((n) => (
          <button
            key={n}
            type="button"
            className="btn-secondary"
            onClick={() => setSelected(new Set(rows.slice(0, n).map(listingKey)))}
          >
            First {n}
          </button>
        ))}
        <button
          type="button"
          className="btn-secondary"
          onClick={() => setSelected(new Set(rows.map(listingKey)))}
        >
          Select All ({rows.length})
        </button>
        <button type="button" className="btn-secondary" onClick={clearSelection}>
          Clear
        </button>
      </div>

      {loading ? (
        <div className="listings-state" data-testid="listings-loading">
          <span className="spinner" />
          <span>Loading listings...</span>
        </div>
      ) : rows.length === 0 ? (
        tabError ? (
          <div className="listings-state listings-error" role="alert">
            <span className="error-icon" aria-hidden="true">
              ⚠
            </span>
            <span>{tabError}</span>
            <button type="button" className="btn-secondary" onClick={retry}>
              Retry
            </button>
          </div>
        ) : (
          <div className="listings-state">No listings found. Try adjusting your filters.</div>
        )
      ) : (
        <ListingsTable
          rows={rows}
          tab={tab}
          now={now}
          selected={selected}
          favorites={favorites}
          deleting={deleting}
          renewing={renewing}
          hovered={hovered}
          permissionOf={permissionOf}
          onHover={setHovered}
          onToggle={(id) => setSelected((s) => toggled(s, id))}
          onToggleAll={() =>
            setSelected(
              rows.every((r) => selected.has(listingKey(r))) ? new Set() : new Set(rows.map(listingKey)),
            )
          }
          onToggleFavorite={(id) => setFavorites((s) => toggled(s, id))}
          onPreview={setPreviewed}
          onRenew={(listing) => void actions.renewListing(listing)}
          onDelete={(listing) => void actions.deleteListing(listing)}
        />
      )}

      {previewed ? <ListingPreview listing={previewed} onClose={() => setPreviewed(null)} /> : null}
    </div>
  );
}
