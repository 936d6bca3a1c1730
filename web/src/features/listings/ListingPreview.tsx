import { useState } from 'react';

import { numberOf, textOf, type ListingRecord } from '../../shared/listings/types';
import { Modal } from '../../shared/ui/Modal';
import { formatPrice } from './filters';

function photosOf(listing: ListingRecord): string[] {
  return Array.isArray(listing.photo_urls)
    ? listing.photo_urls.filter((u): u is string => typeof u === 'string' && u !== '')
    : [];
}

function statusColour(status: string): string {
  if (status === 'Active') return 'var(--success)';
  if (status === 'Sold') return 'var(--danger)';
  return 'var(--warning)';
}

function dateText(value: unknown): string {
  const t = typeof value === 'string' ? Date.parse(value) : NaN;
  return Number.isNaN(t) ? '--' : new Date(t).toLocaleDateString('en-US');
}

function Fact({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="preview-fact">
      <span className="preview-label">{label}</span>
      <span className="preview-value">{children}</span>
    </div>
  );
}

export function ListingPreview({ listing, onClose }: { listing: ListingRecord; onClose: () => void }) {
  const photos = photosOf(listing);
  const [index, setIndex] = useState(0);
  const sqft = numberOf(listing.sqft);
  const status = textOf(listing.status);
  const step = (by: number) => setIndex((i) => (i + by + photos.length) % photos.length);
  return (
    <Modal isOpen onClose={onClose} title={textOf(listing.address)} size="lg">
      <div className="preview" data-testid="listing-preview">
        {photos.length === 0 ? (
          <div className="preview-nophoto">No photos available</div>
        ) : (
          <div className="preview-carousel">
            <div className="preview-stage">
              <button
                type="button"
                className="btn-secondary"
                aria-label="Previous photo"
                onClick={() => step(-1)}
              >
                ‹
              </button>
              <img src={photos[index]} alt="" className="preview-photo" />
              <button type="button" className="btn-secondary" aria-label="Next photo" onClick={() => step(1)}>
                ›
              </button>
            </div>
            <div className="preview-counter">
              {index + 1} / {photos.length}
            </div>
            <div className="preview-strip">
              {photos.map((url, i) => (
                <button
                  type="button"
                  key={`${i}-${url}`}
                  className={`preview-thumb${i === index ? ' current' : ''}`}
                  onClick={() => setIndex(i)}
                  aria-label={`Photo ${i + 1}`}
                >
                  <img src={url} alt="" loading="lazy" />
                </button>
              ))}
            </div>
          </div>
        )}
        <div className="preview-facts">
          <Fact label="Price">{formatPrice(listing.list_price)}</Fact>
          <Fact label="Location">
            {textOf(listing.city)}, {textOf(listing.state)} {textOf(listing.zip_code)}
          </Fact>
          <Fact label="Beds">{String(listing.bedrooms ?? '--')}</Fact>
          <Fact label="Baths">{String(listing.bathrooms ?? '--')}</Fact>
          <Fact label="Sqft">{sqft ? sqft.toLocaleString('en-US') : '--'}</Fact>
          <Fact label="Type">{textOf(listing.property_type)}</Fact>
          <Fact label="Listing #">{String(listing.mls_number ?? '')}</Fact>
          <Fact label="Status">
            <span style={{ color: statusColour(status) }}>{status}</span>
          </Fact>
          <Fact label="Listed">{dateText(listing.list_date)}</Fact>
          {textOf(listing.listing_agent) ? (
            <Fact label="Listing Agent">{textOf(listing.listing_agent)}</Fact>
          ) : null}
          {textOf(listing.brokerage) ? <Fact label="Brokerage">{textOf(listing.brokerage)}</Fact> : null}
        </div>
        {textOf(listing.ai_copy) ? (
          <div className="preview-copy">
            <span className="preview-label">AI Marketing Copy</span>
            <p>{textOf(listing.ai_copy)}</p>
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
