// What the map page keeps across a visit to Posting or a sign-out within one page load.
import { create } from 'zustand';

import { NO_FILTERS, type LatLng, type MapFilters, type Shape } from './mapRules';

export interface MapViewState extends MapFilters {
  selectedIds: string[];
  panelOpen: boolean;
  panelCheckedIds: string[];
  drawnShapes: Shape[];
  mapCenter: LatLng | null;
  mapZoom: number | null;
}

const DEFAULTS: MapViewState = {
  selectedIds: [],
  panelOpen: false,
  panelCheckedIds: [],
  ...NO_FILTERS,
  drawnShapes: [],
  mapCenter: null,
  mapZoom: null,
};

export const useMapViewStore = create<
  MapViewState & { save: (part: Partial<MapViewState>) => void; clear: () => void }
>()((set) => ({
  ...DEFAULTS,
  save: (part) => set(part),
  clear: () => set(DEFAULTS),
}));
