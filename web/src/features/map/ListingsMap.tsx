import 'leaflet/dist/leaflet.css';
import 'leaflet.markercluster/dist/MarkerCluster.css';

import L from 'leaflet';
import 'leaflet.markercluster';
import { useEffect, useRef, useState } from 'react';

import { textOf, type ListingRecord } from '../../shared/listings/types';
import {
  clusterStyle,
  DEFAULT_CENTER,
  DEFAULT_ZOOM,
  haversineMetres,
  idsInShapes,
  listingDetails,
  mapPosition,
  markerFill,
  POSTED_FILL,
  postingLabel,
  shapeHandlePosition,
  wholeDollars,
  type LatLng,
  type Shape,
} from './mapRules';
import { DARK_TILES, isDarkTheme, LIGHT_TILES, TILE_ATTRIBUTION } from './mapTiles';

export interface ListingsMapProps {
  listings: ListingRecord[];
  selectedIds: string[];
  onListingSelect: (id: string) => void;
  onListingPost?: (id: string) => void;
  onShapeDrawn: (ids: string[]) => void;
  onShapeData: (shapes: Shape[]) => void;
  initialShapes?: Shape[];
  initialView?: { center: LatLng; zoom: number } | null;
  /** Starts at `initialView` but still fits when the shown listings change later. */
  fitOnChange?: boolean;
  onViewChange: (center: LatLng, zoom: number) => void;
}

type Mode = 'select' | 'rectangle' | 'circle' | 'freeform' | 'polygon';

const MODES: readonly [Mode, string, string][] = [
  ['select', 'Select Mode', '⬚'],
  ['rectangle', 'Draw Rectangle', '▭'],
  ['circle', 'Draw Circle', '◯'],
  ['freeform', 'Freeform Draw', '✎'],
  ['polygon', 'Draw Polygon (dbl-click to finish)', '⬠'],
];

const SHAPE_STYLE: L.PathOptions = { color: '#0062e3', weight: 2, fillOpacity: 0.1 };

let canvasWorks: boolean | null = null;
/** Canvas dots where the browser can draw them; vector paths otherwise. */
function renderer(): L.Renderer {
  if (canvasWorks === null) {
    try {
      canvasWorks = document.createElement('canvas').getContext('2d') !== null;
    } catch {
      canvasWorks = false;
    }
  }
  return canvasWorks ? L.canvas() : L.svg();
}

function popupContent(listing: ListingRecord, onPost: () => void): HTMLElement {
  const root = document.createElement('div');
  root.className = 'map-popup';
  const photos = listing.photo_urls;
  if (Array.isArray(photos) && typeof photos[0] === 'string') {
    const img = document.createElement('img');
    img.src = photos[0];
    img.alt = '';
    root.append(img);
  }
  const address = document.createElement('div');
  address.className = 'map-popup-address';
  address.textContent = textOf(listing.address);
  const status = document.createElement('div');
  status.className = 'map-popup-status';
  const [label, colour] = postingLabel(listing);
  const dot = document.createElement('span');
  dot.className = 'map-dot';
  dot.style.background = colour;
  const place = [textOf(listing.city), textOf(listing.state)].filter((p) => p !== '').join(', ');
  status.append(dot, document.createTextNode(`${label}${place ? ` · ${place}` : ''}`));
  const price = document.createElement('div');
  price.className = 'map-popup-price';
  price.textContent = wholeDollars(listing.list_price);
  const details = document.createElement('div');
  details.className = 'map-popup-details';
  details.textContent = listingDetails(listing);
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'map-popup-post';
  button.textContent = 'Post';
  button.addEventListener('click', onPost);
  root.append(address, status, price, details, button);
  return root;
}

interface DrawnShape {
  shape: Shape;
  layer: L.Layer;
  handle: L.Marker;
}

export function ListingsMap(props: ListingsMapProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const mapRef = useRef<L.Map | null>(null);
  const clusterRef = useRef<L.MarkerClusterGroup | null>(null);
  const tilesRef = useRef<L.TileLayer | null>(null);
  const shapesRef = useRef<DrawnShape[]>([]);
  const propsRef = useRef(props);
  propsRef.current = props;
  const [mode, setMode] = useState<Mode>('select');
  const modeRef = useRef<Mode>('select');
  modeRef.current = mode;
  const fitsRef = useRef(!props.initialView || props.fitOnChange === true);
  // The listings the map last fitted to: a new selection alone keeps the agent's view.
  const fittedRef = useRef<ListingRecord[] | null>(
    props.initialView && props.fitOnChange ? props.listings : null,
  );
  // Positions waiting for the map to have a size before it can fit to them.
  const pendingFitRef = useRef<LatLng[] | null>(null);

  const report = () => {
    const shapes = shapesRef.current.map((d) => d.shape);
    propsRef.current.onShapeDrawn(idsInShapes(propsRef.current.listings, shapes));
    propsRef.current.onShapeData(shapes);
  };

  const addShape = (map: L.Map, shape: Shape): void => {
    const layer =
      shape.type === 'rectangle'
        ? L.rectangle(shape.bounds, SHAPE_STYLE)
        : shape.type === 'circle'
          ? L.circle(shape.center, { ...SHAPE_STYLE, radius: shape.radius })
          : L.polygon(shape.points, SHAPE_STYLE);
    layer.addTo(map);
    const handle = L.marker(shapeHandlePosition(shape), {
      icon: L.divIcon({
        className: 'map-shape-remove',
        html: '<span aria-hidden="true">×</span>',
        iconSize: [20, 20],
        iconAnchor: [10, 10],
      }),
      zIndexOffset: 10_000,
      title: 'Remove shape',
      keyboard: true,
    }).addTo(map);
    const entry: DrawnShape = { shape, layer, handle };
    handle.on('click', () => {
      map.removeLayer(layer);
      map.removeLayer(handle);
      shapesRef.current = shapesRef.current.filter((d) => d !== entry);
      report();
    });
    shapesRef.current.push(entry);
  };

  // The map, its tiles, clusters and drawing handlers: made once.
  useEffect(() => {
    const el = containerRef.current;
    if (!el) return;
    const initial = propsRef.current.initialView;
    const map = L.map(el, {
      center: initial?.center ?? DEFAULT_CENTER,
      zoom: initial?.zoom ?? DEFAULT_ZOOM,
      zoomControl: true,
      preferCanvas: true,
      renderer: renderer(),
      markerZoomAnimation: false,
      zoomAnimationThreshold: 4,
      doubleClickZoom: true,
    });
    mapRef.current = map;
    map.attributionControl.setPrefix(false);

    const tileOptions = (dark: boolean): L.TileLayerOptions => ({
      subdomains: dark ? DARK_TILES.subdomains : LIGHT_TILES.subdomains,
      maxZoom: 19,
      attribution: TILE_ATTRIBUTION,
      updateWhenIdle: true,
      updateWhenZooming: false,
    });
    let dark = isDarkTheme();
    tilesRef.current = L.tileLayer(dark ? DARK_TILES.url : LIGHT_TILES.url, tileOptions(dark)).addTo(map);
    // The theme lives in the root element's class; only the tile template follows it.
    const themeWatch = new MutationObserver(() => {
      const now = isDarkTheme();
      if (now === dark) return;
      dark = now;
      tilesRef.current?.setUrl(dark ? DARK_TILES.url : LIGHT_TILES.url);
    });
    themeWatch.observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });

    const cluster = L.markerClusterGroup({
      maxClusterRadius: 80,
      spiderfyOnMaxZoom: false,
      showCoverageOnHover: false,
      zoomToBoundsOnClick: true,
      disableClusteringAtZoom: 15,
      animate: false,
      iconCreateFunction: (c) => {
        const children = c.getAllChildMarkers() as unknown as L.CircleMarker[];
        const posted = children.filter((m) => m.options.fillColor === POSTED_FILL).length;
        const s = clusterStyle(posted, children.length);
        const html =
          `<div class="map-cluster" style="width:${s.size}px;height:${s.size}px;background:${s.ring}">` +
          `<div style="width:${s.coreSize}px;height:${s.coreSize}px;background:${s.core};font-size:${s.fontSize}px">` +
          `${children.length}</div></div>`;
        return L.divIcon({ html, className: 'map-cluster-icon', iconSize: [s.size, s.size] });
      },
    });
    cluster.addTo(map);
    clusterRef.current = cluster;

    map.on('moveend', () => {
      const c = map.getCenter();
      propsRef.current.onViewChange([c.lat, c.lng], map.getZoom());
    });

    for (const shape of propsRef.current.initialShapes ?? []) addShape(map, shape);

    // Drawing.
    let start: L.LatLng | null = null;
    let preview: L.Path | null = null;
    let points: L.LatLng[] = [];
    const clearPreview = () => {
      if (preview) map.removeLayer(preview);
      preview = null;
    };
    const commit = (shape: Shape) => {
      clearPreview();
      start = null;
      points = [];
      addShape(map, shape);
      setMode('select');
      report();
    };
    map.on('mousedown', (e: L.LeafletMouseEvent) => {
      const m = modeRef.current;
      if (m === 'rectangle' || m === 'circle') {
        start = e.latlng;
      } else if (m === 'freeform') {
        points = [e.latlng];
        clearPreview();
        preview = L.polyline(points, SHAPE_STYLE).addTo(map);
      }
    });
    map.on('mousemove', (e: L.LeafletMouseEvent) => {
      const m = modeRef.current;
      if (m === 'rectangle' && start) {
        clearPreview();
        preview = L.rectangle(L.latLngBounds(start, e.latlng), SHAPE_STYLE).addTo(map);
      } else if (m === 'circle' && start) {
        clearPreview();
        const radius = haversineMetres([start.lat, start.lng], [e.latlng.lat, e.latlng.lng]);
        preview = L.circle(start, { ...SHAPE_STYLE, radius }).addTo(map);
      } else if (m === 'freeform' && points.length > 0) {
        points.push(e.latlng);
        (preview as L.Polyline | null)?.setLatLngs(points);
      } else if (m === 'polygon' && points.length > 0) {
        clearPreview();
        preview = L.polyline([...points, e.latlng], { ...SHAPE_STYLE, dashArray: '6' }).addTo(map);
      }
    });
    map.on('mouseup', (e: L.LeafletMouseEvent) => {
      const m = modeRef.current;
      if (m === 'rectangle' && start) {
        const b = L.latLngBounds(start, e.latlng);
        commit({
          type: 'rectangle',
          bounds: [
            [b.getSouth(), b.getWest()],
            [b.getNorth(), b.getEast()],
          ],
        });
      } else if (m === 'circle' && start) {
        const radius = haversineMetres([start.lat, start.lng], [e.latlng.lat, e.latlng.lng]);
        commit({ type: 'circle', center: [start.lat, start.lng], radius });
      } else if (m === 'freeform' && points.length > 0) {
        if (points.length >= 3) commit({ type: 'polygon', points: points.map((p) => [p.lat, p.lng]) });
        else {
          clearPreview();
          points = [];
        }
      }
    });
    map.on('click', (e: L.LeafletMouseEvent) => {
      if (modeRef.current !== 'polygon') return;
      points.push(e.latlng);
      clearPreview();
      preview = L.polyline(points, { ...SHAPE_STYLE, dashArray: '6' }).addTo(map);
    });
    map.on('dblclick', () => {
      if (modeRef.current !== 'polygon') return;
      // The two clicks of the double click added the same corner twice.
      const corners = points.filter(
        (p, i) => i === 0 || p.lat !== points[i - 1]!.lat || p.lng !== points[i - 1]!.lng,
      );
      if (corners.length >= 3) commit({ type: 'polygon', points: corners.map((p) => [p.lat, p.lng]) });
      else points = corners;
    });
    const resetDrawing = () => {
      clearPreview();
      start = null;
      points = [];
    };
    map.on('tq:reset-drawing', resetDrawing);

    // Hidden pages have no size; recompute it whenever the container shows or changes size.
    const sizeWatch =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            map.invalidateSize();
            const waiting = pendingFitRef.current;
            const size = map.getSize();
            if (waiting && size.x > 0 && size.y > 0) {
              pendingFitRef.current = null;
              map.fitBounds(L.latLngBounds(waiting), { padding: [40, 40], maxZoom: 14 });
            }
          });
    sizeWatch?.observe(el);

    return () => {
      sizeWatch?.disconnect();
      themeWatch.disconnect();
      map.remove();
      mapRef.current = null;
      clusterRef.current = null;
      shapesRef.current = [];
    };
    // Made once; later props reach the handlers through propsRef.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Drawing modes lock the map in place.
  useEffect(() => {
    const map = mapRef.current;
    if (!map) return;
    map.fire('tq:reset-drawing');
    if (mode === 'select') {
      map.dragging.enable();
      map.doubleClickZoom.enable();
    } else {
      map.dragging.disable();
      if (mode === 'polygon') map.doubleClickZoom.disable();
    }
    containerRef.current?.classList.toggle('map-drawing', mode !== 'select');
  }, [mode]);

  // Markers, rebuilt in one batch.
  const { listings, selectedIds } = props;
  useEffect(() => {
    const map = mapRef.current;
    const cluster = clusterRef.current;
    if (!map || !cluster) return;
    const selected = new Set(selectedIds);
    const markers: L.CircleMarker[] = [];
    const positions: LatLng[] = [];
    for (const listing of listings) {
      const position = mapPosition(listing);
      if (!position) continue;
      const id = textOf(listing.id);
      const marker = L.circleMarker(position, {
        radius: 6,
        color: '#ffffff',
        weight: 1.5,
        opacity: 0.9,
        fillColor: markerFill(listing, selected.has(id)),
        fillOpacity: 0.85,
      });
      marker.bindPopup(
        () =>
          popupContent(listing, () => {
            const { onListingPost, onListingSelect } = propsRef.current;
            (onListingPost ?? onListingSelect)(id);
          }),
        { minWidth: 240, maxWidth: 280 },
      );
      markers.push(marker);
      positions.push(position);
    }
    cluster.clearLayers();
    cluster.addLayers(markers);
    const size = map.getSize();
    const shownChanged = fittedRef.current !== listings;
    fittedRef.current = listings;
    if (fitsRef.current && shownChanged) {
      if (positions.length === 0) pendingFitRef.current = null;
      else if (size.x > 0 && size.y > 0) {
        pendingFitRef.current = null;
        map.fitBounds(L.latLngBounds(positions), { padding: [40, 40], maxZoom: 14 });
      } else pendingFitRef.current = positions;
    }
  }, [listings, selectedIds]);

  const clearAll = () => {
    const map = mapRef.current;
    if (!map) return;
    for (const d of shapesRef.current) {
      map.removeLayer(d.layer);
      map.removeLayer(d.handle);
    }
    shapesRef.current = [];
    props.onShapeDrawn([]);
    props.onShapeData([]);
  };

  return (
    <div className="map-frame">
      <div ref={containerRef} className="map-container" data-testid="listings-map" />
      <div className="map-toolbar" role="toolbar" aria-label="Drawing tools">
        {MODES.map(([m, title, icon]) => (
          <button
            key={m}
            type="button"
            title={title}
            aria-label={title}
            aria-pressed={mode === m}
            className={mode === m ? 'active' : ''}
            onClick={() => setMode((current) => (current === m && m !== 'select' ? 'select' : m))}
          >
            {icon}
          </button>
        ))}
        <span className="map-toolbar-divider" />
        <button
          type="button"
          title="Clear All Shapes"
          aria-label="Clear All Shapes"
          className="danger"
          onClick={clearAll}
        >
          🗑
        </button>
      </div>
    </div>
  );
}
