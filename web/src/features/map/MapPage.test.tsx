import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';

import { usePermissionsStore } from '../../shared/permissions/permissionRecords';
import { useListingsStore } from '../../shared/stores/listingsStore';
import type { ListingsMapProps } from './ListingsMap';
import MapPage from './MapPage';
import { useMapViewStore } from './mapViewStore';
import { useTryItDemoStore } from './tryItDemoStore';

// The map itself runs in the browser tests; here a stand-in hands out its callbacks.
const map = vi.hoisted(() => ({ props: null as ListingsMapProps | null, mounts: 0 }));
vi.mock('./ListingsMap', () => ({
  ListingsMap: (props: ListingsMapProps) => {
    map.props = props;
    return <div data-testid="map-stand-in" data-count={props.listings.length} />;
  },
}));
vi.mock('../../shared/auth/AuthProvider', () => ({ useAuth: () => ({ user: { id: 'agent-1' } }) }));

const listing = (i: number, over: Record<string, unknown> = {}) => ({
  id: `L${i}`,
  address: `${i} Palo Verde Dr`,
  city: 'Tempe',
  state: 'AZ',
  zip_code: '85281',
  list_price: 400_000 + i * 1_000,
  bedrooms: 1 + (i % 4),
  bathrooms: 2,
  sqft: 1500,
  property_type: 'House',
  brokerage: i % 2 ? 'Desert Realty' : 'Other Homes',
  listing_category: 'Residential Sale',
  geo_lat: 33.4 + i * 0.001,
  geo_lon: -111.9,
  ...over,
});

function Where() {
  const location = useLocation();
  return (
    <div data-testid="where" data-path={location.pathname} data-state={JSON.stringify(location.state)} />
  );
}

function renderMap() {
  return render(
    <MemoryRouter initialEntries={['/']}>
      <Routes>
        <Route path="/" element={<MapPage />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const setMls = (rows: Record<string, unknown>[]) =>
  act(() => useListingsStore.setState({ mlsListings: rows, mlsLoading: false }));

beforeEach(() => {
  localStorage.clear();
  useMapViewStore.getState().clear();
  useTryItDemoStore.getState().reset();
  usePermissionsStore.getState().clearAll();
  useListingsStore.setState({ mlsListings: [], liveListings: [], mlsLoading: false });
  localStorage.setItem('tq_agent_profile', JSON.stringify({ firstName: 'Jane', brokerage: 'Desert Realty' }));
  map.props = null;
});

describe('Map page', () => {
  it('filters, counts and persists the filters; Reset turns them off', () => {
    setMls(Array.from({ length: 10 }, (_, i) => listing(i)));
    renderMap();
    expect(screen.getByTestId('map-count')).toHaveTextContent('10 / 10');
    fireEvent.change(screen.getByRole('combobox', { name: 'Beds' }), { target: { value: '3' } });
    expect(screen.getByTestId('map-count')).toHaveTextContent('4 / 10');
    fireEvent.change(screen.getByRole('textbox', { name: 'Min $' }), { target: { value: '40a5000' } });
    expect(screen.getByRole('textbox', { name: 'Min $' })).toHaveValue('405000');
    expect(screen.getByRole('button', { name: '2 filters' })).toBeInTheDocument();
    expect(JSON.parse(localStorage.getItem('tq_map_filters')!)).toMatchObject({
      filterBeds: '3',
      filterMinPrice: '405000',
    });
    fireEvent.click(screen.getByTitle('Reset filters'));
    expect(localStorage.getItem('tq_map_filters')).toBeNull();
    expect(screen.getByTestId('map-count')).toHaveTextContent('10 / 10');
  });

  it('lays out the filter bar as rooms, price, kind, brokerage, pool, sale or lease, permission', () => {
    setMls([listing(1)]);
    renderMap();
    const bar = screen.getByRole('group', { name: 'Map filters' });
    const names = [...bar.querySelectorAll('select, input')].map((el) => el.getAttribute('aria-label'));
    expect(names).toEqual([
      'Beds',
      'Baths',
      'Min $',
      'Max $',
      'Type',
      'Status',
      'Brokerage',
      'Pool',
      'Sale/Lease',
      'Permission',
    ]);
  });

  it('filters by permission state and turns off a brokerage that disappears', () => {
    setMls([listing(1), listing(2), listing(4, { listing_agent_email: 'a@b.test' })]);
    renderMap();
    const brokerage = screen.getByRole('combobox', { name: 'Brokerage' });
    expect(
      within(brokerage)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Brokerage', 'Other Homes (2)', 'Desert Realty (1)']);
    fireEvent.change(screen.getByRole('combobox', { name: 'Permission' }), {
      target: { value: 'requestable' },
    });
    expect(screen.getByTestId('map-count')).toHaveTextContent('1 / 3');
    fireEvent.change(screen.getByRole('combobox', { name: 'Permission' }), {
      target: { value: 'needs_attestation' },
    });
    expect(screen.getByTestId('map-count')).toHaveTextContent('1 / 3');
    fireEvent.click(screen.getByTitle('Reset filters'));
    fireEvent.change(brokerage, { target: { value: 'Desert Realty' } });
    expect(screen.getByTestId('map-count')).toHaveTextContent('1 / 3');
    setMls([listing(2), listing(4)]);
    expect(screen.getByRole('combobox', { name: 'Brokerage' })).toHaveValue('');
    expect(screen.getByTestId('map-count')).toHaveTextContent('2 / 2');
  });

  it('opens the panel on a drawn selection and posts the checked listings', () => {
    setMls(Array.from({ length: 6 }, (_, i) => listing(i, i === 0 ? { posted_at: '2026-05-01' } : {})));
    renderMap();
    act(() => map.props!.onShapeDrawn(['L0', 'L1', 'L2']));
    const panel = within(screen.getByTestId('map-panel'));
    expect(panel.getByText('3 Listings Found')).toBeInTheDocument();
    expect(panel.getByText('2 unposted')).toBeInTheDocument();
    expect(panel.getByText('1 posted')).toBeInTheDocument();
    expect(panel.getByText('3 selected')).toBeInTheDocument();
    fireEvent.click(panel.getByRole('checkbox', { name: 'Select all (3)' }));
    expect(panel.getByRole('button', { name: 'Post Now' })).toBeDisabled();
    expect(within(screen.getByTestId('map-bottom-bar')).getByText('3 selected')).toBeInTheDocument();
    // The rows themselves are checked in the browser test, where the list has a height.
    fireEvent.click(panel.getByRole('checkbox', { name: 'Select all (3)' }));
    fireEvent.click(panel.getByRole('button', { name: 'Post Now' }));
    const where = screen.getByTestId('where');
    expect(where).toHaveAttribute('data-path', '/posting');
    expect(JSON.parse(where.getAttribute('data-state')!)).toEqual({
      selectedIds: ['L0', 'L1', 'L2'],
      source: '/',
    });
    expect(useMapViewStore.getState()).toMatchObject({ selectedIds: ['L0', 'L1', 'L2'], panelOpen: true });
  });

  it('hides the panel and bar when the last shape goes, and Dismiss clears the kept view', () => {
    setMls([listing(1), listing(2)]);
    renderMap();
    act(() => map.props!.onShapeDrawn(['L1']));
    expect(screen.getByTestId('map-bottom-bar')).toBeInTheDocument();
    act(() => map.props!.onShapeDrawn([]));
    expect(screen.queryByTestId('map-panel')).toBeNull();
    expect(screen.queryByTestId('map-bottom-bar')).toBeNull();
    act(() => map.props!.onShapeDrawn(['L2']));
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('map-bottom-bar')).toBeNull();
    expect(useMapViewStore.getState()).toMatchObject({ selectedIds: [], drawnShapes: [] });
    // The fresh map keeps the view it had, and fits again when the filters change.
    expect(map.props!.initialView).toBeDefined();
    expect(map.props!.fitOnChange).toBe(true);
  });

  it('restores shapes, selection and view from the kept state instead of fitting again', () => {
    setMls([listing(1)]);
    const shape = { type: 'circle' as const, center: [33.4, -111.9] as [number, number], radius: 500 };
    useMapViewStore.getState().save({
      selectedIds: ['L1'],
      panelOpen: true,
      panelCheckedIds: ['L1'],
      drawnShapes: [shape],
      mapCenter: [33.5, -112],
      mapZoom: 12,
    });
    renderMap();
    expect(map.props!.initialShapes).toEqual([shape]);
    expect(map.props!.initialView).toEqual({ center: [33.5, -112], zoom: 12 });
    expect(screen.getByText('1 Listings Found')).toBeInTheDocument();
  });

  it.each([
    {
      name: 'filters hide every listing',
      rows: [listing(1), listing(2)],
      beds: '5',
      text: 'No listings match filters',
    },
    {
      name: 'no listing can be drawn',
      rows: [listing(1, { geo_lat: 0, geo_lon: 0 })],
      beds: '',
      text: 'No listings yet',
    },
    {
      name: 'filters hide the one listing that can be drawn',
      rows: [listing(1, { geo_lat: 0, geo_lon: 0, bedrooms: 5 }), listing(2)],
      beds: '5',
      text: 'No listings match filters',
    },
  ])('says why the map is empty: $name', ({ rows, beds, text }) => {
    setMls(rows);
    renderMap();
    if (beds) fireEvent.change(screen.getByRole('combobox', { name: 'Beds' }), { target: { value: beds } });
    const other = text === 'No listings yet' ? 'No listings match filters' : 'No listings yet';
    expect(screen.getByRole('heading', { name: text })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: other })).toBeNull();
    if (text !== 'No listings match filters') return;
    fireEvent.click(screen.getByRole('button', { name: 'Reset filters' }));
    expect(screen.queryByRole('heading', { name: text })).toBeNull();
    expect(screen.getByTestId('map-count')).toHaveTextContent('2 / 2');
  });

  it('shows the empty map without drawable listings, and dispatches the sync and import signals', () => {
    setMls([listing(1, { geo_lat: 0, geo_lon: 0 }), listing(2, { city: 'Outside Area' })]);
    renderMap();
    expect(screen.getByText('No listings yet')).toBeInTheDocument();
    const seen: string[] = [];
    const note = (e: Event) => seen.push(e.type);
    window.addEventListener('open-sync-modal', note);
    window.addEventListener('open-import-modal', note);
    fireEvent.click(screen.getByRole('button', { name: 'Sync Marketplace' }));
    fireEvent.click(screen.getByRole('button', { name: 'Import CSV' }));
    expect(seen).toEqual(['open-sync-modal', 'open-import-modal']);
    window.removeEventListener('open-sync-modal', note);
    window.removeEventListener('open-import-modal', note);
  });
});

describe('try-it demo', () => {
  it('plays the loop for a new agent and is never shown again once listings arrive', () => {
    vi.useFakeTimers();
    try {
      renderMap();
      const demo = () => screen.getByTestId('try-it-demo');
      expect(demo()).toHaveTextContent('Watch the AI write a real Arizona listing live.');
      fireEvent.click(screen.getByRole('button', { name: 'Show me →' }));
      expect(demo()).toHaveTextContent('Step 1 of 3 · Raw listing data');
      expect(demo()).toHaveTextContent('$465,000 · 4 bd / 2 ba · 2,150 sqft');
      act(() => void vi.advanceTimersByTime(1_400));
      expect(demo()).toHaveTextContent('Step 2 of 3 · The AI writes your post');
      // Three characters a tick, one tick per render.
      for (let i = 0; i < 200; i += 1) act(() => void vi.advanceTimersByTime(25));
      expect(demo()).toHaveTextContent('Priced to move at $465K');
      act(() => void vi.advanceTimersByTime(1_200));
      expect(demo()).toHaveTextContent('REAL BUYER');
      act(() => void vi.advanceTimersByTime(3_200));
      expect(demo()).toHaveTextContent("That's the loop. Pick a listing. AI posts it. Buyers DM you.");
      fireEvent.click(screen.getByRole('button', { name: 'Replay demo' }));
      expect(demo()).toHaveAttribute('data-stage', 'intro');
      setMls([listing(1)]);
      expect(screen.queryByTestId('try-it-demo')).toBeNull();
      expect(useTryItDemoStore.getState().autoCompletedAt).not.toBeNull();
      setMls([]);
      expect(screen.queryByTestId('try-it-demo')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('closes for good with the dismiss button', () => {
    renderMap();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss demo' }));
    expect(screen.queryByTestId('try-it-demo')).toBeNull();
    expect(JSON.parse(localStorage.getItem('tq_try_it_demo')!).state.dismissed).toBe(true);
  });
});
