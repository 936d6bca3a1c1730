import { render } from '@testing-library/react';
import L from 'leaflet';

import type { ListingRecord } from '../../shared/listings/types';
import { ListingsMap, type ListingsMapProps } from './ListingsMap';

const listing = (i: number): ListingRecord => ({
  id: `L${i}`,
  address: `${i} Saguaro Way`,
  city: 'Mesa',
  state: 'AZ',
  geo_lat: 33.4 + i * 0.01,
  geo_lon: -111.8,
});

function props(over: Partial<ListingsMapProps>): ListingsMapProps {
  return {
    listings: [],
    selectedIds: [],
    onListingSelect: () => {},
    onShapeDrawn: () => {},
    onShapeData: () => {},
    onViewChange: () => {},
    ...over,
  };
}

describe('ListingsMap view', () => {
  // jsdom lays nothing out: the map is given a size so that it fits at once instead of waiting.
  beforeEach(() => {
    vi.spyOn(L.Map.prototype, 'getSize').mockReturnValue(L.point(800, 600));
    // No canvas here: the map draws its dots as vector paths.
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  });

  it('fits to a new set of shown listings, never to a new selection', () => {
    const fit = vi.spyOn(L.Map.prototype, 'fitBounds');
    const shown = [listing(1), listing(2), listing(3)];
    const view = render(<ListingsMap {...props({ listings: shown })} />);
    expect(fit).toHaveBeenCalledTimes(1);
    expect(fit.mock.calls[0]![1]).toEqual({ padding: [40, 40], maxZoom: 14 });

    // Drawing a shape or dismissing it changes only the selection.
    view.rerender(<ListingsMap {...props({ listings: shown, selectedIds: ['L1', 'L2'] })} />);
    view.rerender(<ListingsMap {...props({ listings: shown, selectedIds: [] })} />);
    expect(fit).toHaveBeenCalledTimes(1);

    // A filter change shows other listings.
    const fewer = shown.slice(0, 2);
    view.rerender(<ListingsMap {...props({ listings: fewer })} />);
    expect(fit).toHaveBeenCalledTimes(2);
    const bounds = fit.mock.calls[1]![0] as L.LatLngBounds;
    expect(bounds.getNorth()).toBeCloseTo(33.42);

    // Nothing on the map: nothing to fit to.
    view.rerender(<ListingsMap {...props({ listings: [] })} />);
    expect(fit).toHaveBeenCalledTimes(2);
  });

  it.each([
    { name: 'a restored view is never fitted', fitOnChange: false, fits: 0 },
    { name: 'a view kept through Dismiss fits to the next filter change', fitOnChange: true, fits: 1 },
  ])('$name', ({ fitOnChange, fits }) => {
    const fit = vi.spyOn(L.Map.prototype, 'fitBounds');
    const initialView = { center: [33.5, -112] as [number, number], zoom: 13 };
    const shown = [listing(1)];
    const view = render(<ListingsMap {...props({ listings: shown, initialView, fitOnChange })} />);
    view.rerender(
      <ListingsMap {...props({ listings: shown, initialView, fitOnChange, selectedIds: ['L1'] })} />,
    );
    expect(fit).not.toHaveBeenCalled();
    view.rerender(
      <ListingsMap {...props({ listings: [listing(1), listing(2)], initialView, fitOnChange })} />,
    );
    expect(fit).toHaveBeenCalledTimes(fits);
  });
});
