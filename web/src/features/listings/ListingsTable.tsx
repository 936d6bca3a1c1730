import { useVirtualizer } from '@tanstack/react-virtual';
import { useRef } from 'react';

import { numberOf, textOf, type ListingRecord } from '../../shared/listings/types';
import type { PermissionState } from '../../shared/permissions/permissionStatus';
import { PermissionBadge } from '../../shared/ui/PermissionBadge';
import { formatPrice, listingHealth, listingKey, type ListingsTab } from './filters';

export const ROW_HEIGHT = 64;
const OVERSCAN = 10;
export const RENEW_AFTER_DAYS = 7;

export interface TableProps {
  rows: readonly ListingRecord[];
  tab: ListingsTab;
  now: number;
  selected: ReadonlySet<string>;
  favorites: ReadonlySet<string>;
  deleting: ReadonlySet<string>;
  renewing: ReadonlySet<string>;
  hovered: string | null;
  permissionOf: (listing: ListingRecord) => PermissionState;
  onHover: (id: string | null) => void;
  onToggle: (id: string) => void;
  onToggleAll: () => void;
  onToggleFavorite: (id: string) => void;
  onPreview: (listing: ListingRecord) => void;
  onRenew: (listing: ListingRecord) => void;
  onDelete: (listing: ListingRecord) => void;
}

function firstPhoto(listing: ListingRecord): string | null {
  const urls = listing.photo_urls;
  if (!Array.isArray(urls)) return null;
  const first: unknown = urls[0];
  return typeof first === 'string' && first !== '' ? first : null;
}

function dateText(value: unknown): string {
  const t = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isNaN(t) ? '' : new Date(t).toLocaleDateString('en-US');
}

function rowBackground(selected: boolean, posted: boolean, hovered: boolean, index: number): string {
  if (selected) return 'var(--selected)';
  if (posted) return 'var(--posted)';
  if (hovered) return 'var(--row-hover)';
  return index % 2 === 0 ? 'var(--bg-card)' : 'var(--bg-secondary)';
}

export function ListingsTable(props: TableProps) {
  const { rows, tab, now, selected } = props;
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    // Ids are not guaranteed unique across local and backend records.
    getItemKey: (index) => `${index}:${listingKey(rows[index]!)}`,
  });
  const allSelected = rows.length > 0 && rows.every((r) => selected.has(listingKey(r)));

  return (
    <div className="listings-table" role="table" aria-label="Listings">
      <div className="listings-row listings-head" role="row">
        <span role="columnheader">
          <input
            type="checkbox"
            aria-label="Select all listings"
            checked={allSelected}
            onChange={props.onToggleAll}
          />
        </span>
        <span role="columnheader" />
        <span role="columnheader">Photo</span>
        <span role="columnheader">Address</span>
        <span role="columnheader">Price</span>
        <span role="columnheader">Bd/Ba</span>
        <span role="columnheader">Type</span>
        <span role="columnheader">Brokerage</span>
        <span role="columnheader">{tab === 'live' ? 'Health' : 'Status'}</span>
        <span role="columnheader">Actions</span>
      </div>
      <div className="listings-scroll" ref={scrollRef} data-testid="listings-scroll">
        <div style={{ height: virtualizer.getTotalSize(), position: 'relative' }}>
          {virtualizer.getVirtualItems().map((item) => {
            const row = rows[item.index]!;
            const id = listingKey(row);
            return (
              <ListingRow
                key={item.key}
                {...props}
                row={row}
                id={id}
                index={item.index}
                top={item.start}
                now={now}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}

function ListingRow(props: TableProps & { row: ListingRecord; id: string; index: number; top: number }) {
  const { row, id, tab, now } = props;
  const isSelected = props.selected.has(id);
  const isFavorite = props.favorites.has(id);
  const posted = textOf(row.posted_at) !== '';
  const health = tab === 'live' && posted ? listingHealth(row.posted_at, now) : null;
  const photo = firstPhoto(row);
  const duplicates = numberOf(row.duplicate_count);
  const deleting = props.deleting.has(id);
  const renewing = props.renewing.has(id);
  const stop = (event: React.SyntheticEvent) => event.stopPropagation();
  return (
    <div
      className="listings-row"
      role="row"
      data-listing-id={id}
      aria-selected={isSelected}
      style={{
        position: 'absolute',
        top: props.top,
        left: 0,
        right: 0,
        height: ROW_HEIGHT,
        background: rowBackground(isSelected, posted, props.hovered === id, props.index),
      }}
      onClick={() => props.onToggle(id)}
      onMouseEnter={() => props.onHover(id)}
      onMouseLeave={() => props.onHover(null)}
    >
      <span role="cell" onClick={stop}>
        <input
          type="checkbox"
          aria-label="Select listing"
          checked={isSelected}
          onChange={() => props.onToggle(id)}
        />
      </span>
      <span role="cell">
        <button
          type="button"
          className="star"
          title={isFavorite ? 'Remove from favorites' : 'Add to favorites'}
          aria-label={isFavorite ? 'Remove from favorites' : 'Add to favorites'}
          onClick={(e) => {
            stop(e);
            props.onToggleFavorite(id);
          }}
        >
          {isFavorite ? '★' : '☆'}
        </button>
      </span>
      <span role="cell">
        {photo ? (
          <img className="thumb" src={photo} alt="" loading="lazy" width={64} height={48} />
        ) : (
          <span className="thumb" />
        )}
      </span>
      <span role="cell" className="address-cell">
        <span className="address-line">
          <span className="address-text">{textOf(row.address)}</span>
          {duplicates > 1 ? <span className="badge badge-info">x{duplicates}</span> : null}
          {row._missingPostData ? (
            <span className="badge badge-warning" title="Missing location data — fill in details to repost">
              Incomplete
            </span>
          ) : null}
        </span>
        <span className="address-sub">
          {textOf(row.city)}, {textOf(row.state)} {textOf(row.zip_code)}
          {posted && row.mls_id ? ` Posted ${dateText(row.posted_at)}` : ''}
        </span>
      </span>
      <span role="cell">
        {formatPrice(row.list_price)} <span className="badge badge-success">SALE</span>
      </span>
      <span role="cell">
        {String(row.bedrooms ?? '')}/{String(row.bathrooms ?? '')}
      </span>
      <span role="cell">{textOf(row.property_type)}</span>
      <span role="cell" className="brokerage-cell">
        <PermissionBadge state={props.permissionOf(row)} />
        <span>{textOf(row.brokerage) || '--'}</span>
      </span>
      <span role="cell">
        {health ? (
          <span className="badge" style={{ color: health.colour, borderColor: health.colour }}>
            {health.label} ({health.days}d)
          </span>
        ) : posted ? (
          <span style={{ color: 'var(--success)' }}>Posted</span>
        ) : (
          <span style={{ color: 'var(--text-muted)' }}>Not Posted</span>
        )}
      </span>
      <span role="cell" className="actions-cell" onClick={stop}>
        <button type="button" className="btn-secondary" onClick={() => props.onPreview(row)}>
          Preview
        </button>
        {health && health.days >= RENEW_AFTER_DAYS ? (
          <button
            type="button"
            className="btn-secondary"
            style={{ color: health.colour, borderColor: health.colour }}
            disabled={renewing}
            onClick={() => props.onRenew(row)}
          >
            {renewing ? 'Renewing...' : 'Renew'}
          </button>
        ) : null}
        <button type="button" className="btn-danger" disabled={deleting} onClick={() => props.onDelete(row)}>
          {deleting ? 'Deleting...' : 'Delete'}
        </button>
      </span>
    </div>
  );
}
