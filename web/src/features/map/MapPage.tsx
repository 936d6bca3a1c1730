import { useVirtualizer } from '@tanstack/react-virtual';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { textOf, type ListingRecord } from '../../shared/listings/types';
import { usePermissionsStore } from '../../shared/permissions/permissionRecords';
import {
  listingPermissionStatus,
  ownBrokerageAllowed,
  readOwnBrokerageAttestation,
  type PermissionState,
} from '../../shared/permissions/permissionStatus';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { dispatchSignal, DOM_SIGNALS } from '../../shared/stores/storedKeys';
import { Spinner } from '../../shared/ui/PageSkeleton';
import { PermissionBadge } from '../../shared/ui/PermissionBadge';
import { ListingsMap } from './ListingsMap';
import {
  activeFilterCount,
  brokerageOptions,
  digitsOnly,
  FILTER_KEYS,
  mapPosition,
  NO_FILTERS,
  passesFilters,
  readStoredFilters,
  shortPrice,
  writeStoredFilters,
  type FilterKey,
  type LatLng,
  type MapFilters,
  type Shape,
} from './mapRules';
import { useMapViewStore } from './mapViewStore';
import { TryItDemo } from './TryItDemo';
import { useTryItDemoStore } from './tryItDemoStore';
import './map.css';

const ROW_HEIGHT = 88;
const SOON_TITLE = 'Coming soon — shipping in a later update';
const grouped = new Intl.NumberFormat('en-US');

type FilterSelect = {
  key: FilterKey;
  off: string;
  options: readonly [string, string, boolean?][];
  title?: string;
};

// The bar reads: rooms, price, kind, brokerage, then the rest.
const ROOM_SELECTS: readonly FilterSelect[] = [
  {
    key: 'filterBeds',
    off: 'Beds',
    options: [1, 2, 3, 4, 5].map((n) => [String(n), `${n}+ bd`] as [string, string]),
  },
  {
    key: 'filterBaths',
    off: 'Baths',
    options: [1, 2, 3, 4].map((n) => [String(n), `${n}+ ba`] as [string, string]),
  },
];
const KIND_SELECTS: readonly FilterSelect[] = [
  {
    key: 'filterType',
    off: 'Type',
    options: [
      ['Apartment', 'Apartment'],
      ['House', 'House'],
      ['Townhouse', 'Townhouse'],
    ],
  },
  {
    key: 'filterStatus',
    off: 'Status',
    options: [
      ['posted', 'Posted'],
      ['unposted', 'Unposted'],
    ],
  },
];
const LATER_SELECTS: readonly FilterSelect[] = [
  {
    key: 'filterPool',
    off: 'Pool',
    options: [
      ['yes', 'Pool'],
      ['no', 'No Pool'],
    ],
  },
  {
    key: 'filterCategory',
    off: 'Sale/Lease',
    options: [
      ['residential_sale', 'For Sale'],
      ['residential_lease', 'For Lease · Soon', true],
    ],
  },
  {
    key: 'filterPermission',
    off: 'Permission',
    title: 'Filter by your permission status for each listing',
    options: [
      ['postable', '📬 Postable'],
      ['own', '🏠 Own brokerage'],
      ['needs_attestation', '🔒 Locked'],
      ['approved', '✅ Approved'],
      ['requestable', '📝 Requestable'],
    ],
  },
];

function initialFilters(): MapFilters {
  const view = useMapViewStore.getState();
  const stored = readStoredFilters();
  const out = { ...NO_FILTERS };
  for (const k of FILTER_KEYS) out[k] = view[k] !== '' ? view[k] : (stored[k] ?? '');
  return out;
}

function useAgentBrokerage(): string {
  const [brokerage, setBrokerage] = useState(() => readAgentProfile().brokerage ?? '');
  useEffect(() => {
    const update = () => setBrokerage(readAgentProfile().brokerage ?? '');
    window.addEventListener(DOM_SIGNALS.agentProfileUpdated, update);
    return () => window.removeEventListener(DOM_SIGNALS.agentProfileUpdated, update);
  }, []);
  return brokerage;
}

function SoonButton({ label }: { label: string }) {
  return (
    <button type="button" className="btn-secondary" disabled title={SOON_TITLE}>
      {label} · Soon
    </button>
  );
}

export default function MapPage() {
  const navigate = useNavigate();
  const { user } = useAuth();
  const mlsListings = useListingsStore((s) => s.mlsListings);
  const liveListings = useListingsStore((s) => s.liveListings);
  const mlsLoading = useListingsStore((s) => s.mlsLoading);
  const allRecords = usePermissionsStore((s) => s.permissions);
  const brokerage = useAgentBrokerage();
  const demo = useTryItDemoStore();

  const [filters, setFilters] = useState<MapFilters>(initialFilters);
  const [showFilters, setShowFilters] = useState(true);
  const [selectedIds, setSelectedIds] = useState<string[]>(() => useMapViewStore.getState().selectedIds);
  const [panelOpen, setPanelOpen] = useState(() => useMapViewStore.getState().panelOpen);
  const [checkedIds, setCheckedIds] = useState<string[]>(() => useMapViewStore.getState().panelCheckedIds);
  const shapesRef = useRef<Shape[]>(useMapViewStore.getState().drawnShapes);
  const viewRef = useRef<{ center: LatLng; zoom: number } | null>(
    (() => {
      const v = useMapViewStore.getState();
      return v.mapCenter && v.mapZoom !== null ? { center: v.mapCenter, zoom: v.mapZoom } : null;
    })(),
  );
  const [initialView] = useState(viewRef.current);
  const [initialShapes] = useState(shapesRef.current);
  const [mapKey, setMapKey] = useState(0);

  useEffect(() => writeStoredFilters(filters), [filters]);

  const records = useMemo(() => allRecords.filter((r) => r.agentId === user?.id), [allRecords, user?.id]);
  // The attestation dialog writes its answer to storage; reading it on each pass keeps states current.
  const ownAllowed = ownBrokerageAllowed(readOwnBrokerageAttestation(), brokerage);
  const permissionOf = useCallback(
    (l: ListingRecord): PermissionState => listingPermissionStatus(l, brokerage, records, ownAllowed),
    [brokerage, records, ownAllowed],
  );

  const brokerages = useMemo(() => brokerageOptions(mlsListings), [mlsListings]);

  // A chosen type or brokerage that the listings no longer have is switched off.
  useEffect(() => {
    setFilters((f) => {
      let next = f;
      const types = new Set(mlsListings.map((l) => textOf(l.property_type)).filter((t) => t !== ''));
      if (f.filterType && types.size > 0 && !types.has(f.filterType)) next = { ...next, filterType: '' };
      if (
        f.filterBrokerage &&
        brokerages.length > 0 &&
        !brokerages.some((b) => b.value.toLowerCase() === f.filterBrokerage.toLowerCase())
      )
        next = { ...next, filterBrokerage: '' };
      return next;
    });
  }, [mlsListings, brokerages]);

  const filtered = useMemo(
    () => mlsListings.filter((l) => passesFilters(l, filters, () => permissionOf(l))),
    [mlsListings, filters, permissionOf],
  );
  const onMap = useMemo(() => filtered.some((l) => mapPosition(l) !== null), [filtered]);
  // Listings the filters hide are still there: the agent needs the filters, not an import.
  const anyOnMap = useMemo(() => mlsListings.some((l) => mapPosition(l) !== null), [mlsListings]);

  // The demo shows only until the agent has any listing at all.
  const hasAny = mlsListings.length > 0 || liveListings.length > 0;
  useEffect(() => {
    if (hasAny && !demo.dismissed && !demo.autoCompletedAt) demo.markAutoCompleted();
  }, [hasAny, demo]);
  const demoDue = !demo.dismissed && !demo.autoCompletedAt && !hasAny;

  const selectedSet = useMemo(() => new Set(selectedIds), [selectedIds]);
  const panelListings = useMemo(
    () => filtered.filter((l) => selectedSet.has(textOf(l.id))),
    [filtered, selectedSet],
  );
  const panelIds = useMemo(() => new Set(panelListings.map((l) => textOf(l.id))), [panelListings]);
  const checked = useMemo(() => checkedIds.filter((id) => panelIds.has(id)), [checkedIds, panelIds]);
  const checkedSet = useMemo(() => new Set(checked), [checked]);

  const snapshot = useCallback(
    () => ({
      selectedIds,
      panelOpen,
      panelCheckedIds: checkedIds,
      ...filters,
      drawnShapes: shapesRef.current,
      mapCenter: viewRef.current?.center ?? null,
      mapZoom: viewRef.current?.zoom ?? null,
    }),
    [selectedIds, panelOpen, checkedIds, filters],
  );
  const snapshotRef = useRef(snapshot);
  snapshotRef.current = snapshot;
  useEffect(() => () => useMapViewStore.getState().save(snapshotRef.current()), []);

  const go = (path: '/posting' | '/schedule', ids: string[]) => {
    useMapViewStore.getState().save(snapshot());
    navigate(path, { state: { selectedIds: ids, source: '/' } });
  };

  const onShapeDrawn = useCallback((ids: string[]) => {
    setSelectedIds(ids);
    setCheckedIds(ids);
    if (ids.length > 0) setPanelOpen(true);
  }, []);

  const dismissSelection = () => {
    setSelectedIds([]);
    setCheckedIds([]);
    setPanelOpen(false);
    shapesRef.current = [];
    useMapViewStore.getState().clear();
    // The map drops its shapes with a fresh start at the current view.
    useMapViewStore
      .getState()
      .save({ mapCenter: viewRef.current?.center ?? null, mapZoom: viewRef.current?.zoom ?? null });
    setMapKey((k) => k + 1);
  };

  const setFilter = (key: FilterKey, value: string) => setFilters((f) => ({ ...f, [key]: value }));
  const filterSelect = ({ key, off, options, title }: FilterSelect) => (
    <select
      key={key}
      aria-label={off}
      title={title}
      value={filters[key]}
      onChange={(e) => setFilter(key, e.target.value)}
    >
      <option value="">{off}</option>
      {options.map(([v, label, disabled]) => (
        <option key={v} value={v} disabled={disabled}>
          {label}
        </option>
      ))}
    </select>
  );
  const nFilters = activeFilterCount(filters);
  const barIds = checked.length > 0 ? checked : selectedIds;

  return (
    <div className="map-page" data-testid="page-map">
      {demoDue ? <TryItDemo /> : null}
      <div className="map-header">
        <div className="map-legend">
          {mlsListings.length > 0 ? (
            <span className="map-legend-item">
              <span className="map-dot" style={{ background: '#22c55e' }} />
              {grouped.format(mlsListings.length)} Fresh
            </span>
          ) : null}
        </div>
        <div className="map-counts">
          <span data-testid="map-count">
            {grouped.format(filtered.length)} / {grouped.format(mlsListings.length)}
          </span>
          <button
            type="button"
            className={`btn-secondary${nFilters > 0 ? ' map-filters-on' : ''}`}
            aria-pressed={showFilters}
            onClick={() => setShowFilters((v) => !v)}
          >
            {nFilters === 0 ? 'Filters' : `${nFilters} ${nFilters === 1 ? 'filter' : 'filters'}`}
          </button>
        </div>
      </div>

      {showFilters ? (
        <div className="map-filter-bar" role="group" aria-label="Map filters">
          {ROOM_SELECTS.map(filterSelect)}
          <input
            aria-label="Min $"
            placeholder="Min $"
            inputMode="numeric"
            value={filters.filterMinPrice}
            onChange={(e) => setFilter('filterMinPrice', digitsOnly(e.target.value))}
          />
          <input
            aria-label="Max $"
            placeholder="Max $"
            inputMode="numeric"
            value={filters.filterMaxPrice}
            onChange={(e) => setFilter('filterMaxPrice', digitsOnly(e.target.value))}
          />
          {KIND_SELECTS.map(filterSelect)}
          <select
            aria-label="Brokerage"
            value={filters.filterBrokerage}
            onChange={(e) => setFilter('filterBrokerage', e.target.value)}
          >
            <option value="">Brokerage</option>
            {brokerages.map((b) => (
              <option key={b.value} value={b.value}>
                {b.label}
              </option>
            ))}
          </select>
          {LATER_SELECTS.map(filterSelect)}
          {nFilters > 0 ? (
            <button
              type="button"
              className="btn-secondary"
              title="Reset filters"
              onClick={() => setFilters({ ...NO_FILTERS })}
            >
              Reset
            </button>
          ) : null}
        </div>
      ) : null}

      <div className="map-area">
        {mlsLoading ? (
          <div className="map-loading">
            <Spinner />
          </div>
        ) : (
          <ListingsMap
            key={mapKey}
            listings={filtered}
            selectedIds={selectedIds}
            onListingSelect={(id) => onShapeDrawn([id])}
            onListingPost={(id) => go('/posting', [id])}
            onShapeDrawn={onShapeDrawn}
            onShapeData={(shapes) => {
              shapesRef.current = shapes;
            }}
            initialShapes={mapKey === 0 ? initialShapes : []}
            initialView={mapKey === 0 ? initialView : viewRef.current}
            fitOnChange={mapKey > 0}
            onViewChange={(center, zoom) => {
              viewRef.current = { center, zoom };
            }}
          />
        )}
        {!mlsLoading && !onMap && anyOnMap ? (
          <div className="map-empty">
            <div className="map-empty-icon" aria-hidden="true">
              🗺️
            </div>
            <h2>No listings match filters</h2>
            <p>None of your listings passes the filters set above.</p>
            <div className="map-empty-actions">
              <button type="button" className="btn-primary" onClick={() => setFilters({ ...NO_FILTERS })}>
                Reset filters
              </button>
            </div>
          </div>
        ) : null}
        {!mlsLoading && !anyOnMap ? (
          <div className="map-empty">
            <div className="map-empty-icon" aria-hidden="true">
              🗺️
            </div>
            <h2>No listings yet</h2>
            <p>
              Import listings to see them on the map. Use Marketplace Sync to pull your active Facebook
              listings, or import a CSV from your brokerage.
            </p>
            <div className="map-empty-actions">
              <button
                type="button"
                className="btn-primary"
                onClick={() => dispatchSignal(DOM_SIGNALS.openSyncModal)}
              >
                Sync Marketplace
              </button>
              <button
                type="button"
                className="btn-secondary"
                onClick={() => dispatchSignal(DOM_SIGNALS.openImportModal)}
              >
                Import CSV
              </button>
            </div>
          </div>
        ) : null}

        {panelOpen && selectedIds.length > 0 ? (
          <SelectionPanel
            listings={panelListings}
            checked={checkedSet}
            permissionOf={permissionOf}
            onClose={() => setPanelOpen(false)}
            onToggle={(id) =>
              setCheckedIds((ids) => (ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]))
            }
            onToggleAll={() =>
              setCheckedIds(
                checked.length === panelListings.length ? [] : panelListings.map((l) => textOf(l.id)),
              )
            }
            onPost={() => go('/posting', checked)}
            onSchedule={() => go('/schedule', checked)}
          />
        ) : null}

        {selectedIds.length > 0 ? (
          <div className="map-bottom-bar" data-testid="map-bottom-bar">
            <strong>{barIds.length} selected</strong>
            <button type="button" className="btn-primary" onClick={() => go('/posting', barIds)}>
              Post Now
            </button>
            <button type="button" className="btn-secondary" onClick={() => go('/schedule', barIds)}>
              Schedule
            </button>
            <SoonButton label="Open House" />
            <SoonButton label="Cross-Brokerage" />
            <SoonButton label="Campaign" />
            <button
              type="button"
              className="map-icon-button"
              title="Dismiss"
              aria-label="Dismiss"
              onClick={dismissSelection}
            >
              ×
            </button>
          </div>
        ) : null}
      </div>
    </div>
  );
}

function SelectionPanel({
  listings,
  checked,
  permissionOf,
  onClose,
  onToggle,
  onToggleAll,
  onPost,
  onSchedule,
}: {
  listings: ListingRecord[];
  checked: Set<string>;
  permissionOf: (l: ListingRecord) => PermissionState;
  onClose: () => void;
  onToggle: (id: string) => void;
  onToggleAll: () => void;
  onPost: () => void;
  onSchedule: () => void;
}) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: listings.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 5,
    initialRect: { width: 360, height: 600 },
  });
  const posted = listings.filter((l) => l.posted_at).length;
  const allChecked = listings.length > 0 && checked.size === listings.length;

  return (
    <aside className="map-panel" aria-label="Selected listings" data-testid="map-panel">
      <div className="map-panel-head">
        <h2>{listings.length} Listings Found</h2>
        <button
          type="button"
          className="map-icon-button"
          title="Close panel"
          aria-label="Close panel"
          onClick={onClose}
        >
          ×
        </button>
      </div>
      <div className="map-panel-stats">
        <span>{listings.length}</span>
        <span>
          <span className="map-dot" style={{ background: '#0062e3' }} />
          {listings.length - posted} unposted
        </span>
        <span>
          <span className="map-dot" style={{ background: '#22c55e' }} />
          {posted} posted
        </span>
        <span>
          <span className="map-dot" style={{ background: '#f59e0b' }} />
          {checked.size} selected
        </span>
      </div>
      <div className="map-panel-actions">
        <button type="button" className="btn-primary" disabled={checked.size === 0} onClick={onPost}>
          Post Now
        </button>
        <button type="button" className="btn-secondary" disabled={checked.size === 0} onClick={onSchedule}>
          Schedule
        </button>
        <SoonButton label="Campaign" />
        <SoonButton label="Open House" />
        <SoonButton label="Cross-Brokerage" />
      </div>
      <label className="map-panel-all">
        <input type="checkbox" checked={allChecked} onChange={onToggleAll} />
        Select all ({listings.length})
      </label>
      {listings.length === 0 ? (
        <p className="map-panel-empty">No listings match filters</p>
      ) : (
        <div className="map-panel-scroll" ref={scrollRef}>
          <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
            {virtualizer.getVirtualItems().map((item) => {
              const l = listings[item.index]!;
              const id = textOf(l.id);
              const photos = l.photo_urls;
              const photo = Array.isArray(photos) && typeof photos[0] === 'string' ? photos[0] : null;
              const place = [textOf(l.city), textOf(l.state)].filter((p) => p !== '').join(', ');
              const zip = textOf(l.zip_code);
              const sqft = Number(l.sqft) > 0 ? `${grouped.format(Number(l.sqft))} sqft` : '';
              const type = textOf(l.property_type);
              const second = [[place, zip].filter((p) => p !== '').join(' '), sqft, type]
                .filter((p) => p !== '')
                .join(' | ');
              return (
                <div
                  key={id}
                  data-listing-id={id}
                  className={`map-panel-row${checked.has(id) ? ' checked' : ''}`}
                  style={{
                    position: 'absolute',
                    top: 0,
                    left: 0,
                    right: 0,
                    height: ROW_HEIGHT,
                    transform: `translateY(${item.start}px)`,
                  }}
                  onClick={() => onToggle(id)}
                >
                  <input
                    type="checkbox"
                    aria-label={textOf(l.address)}
                    checked={checked.has(id)}
                    onChange={() => onToggle(id)}
                    onClick={(e) => e.stopPropagation()}
                  />
                  <div className="map-panel-thumb">
                    {photo ? (
                      <img src={photo} alt="" onError={(e) => (e.currentTarget.style.display = 'none')} />
                    ) : (
                      <span aria-hidden="true">🖼️</span>
                    )}
                  </div>
                  <div className="map-panel-text">
                    <div className="map-panel-line">
                      <span className="map-panel-address">{textOf(l.address)}</span>
                      <PermissionBadge state={permissionOf(l)} compact />
                      {!l.posted_at ? <span className="map-new">New</span> : null}
                    </div>
                    <div className="map-panel-sub">{second}</div>
                    <div className="map-panel-price">{shortPrice(l.list_price)}</div>
                  </div>
                </div>
              );
            })}
          </div>
        </div>
      )}
    </aside>
  );
}
