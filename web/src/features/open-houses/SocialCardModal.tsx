import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import { dataUrlBlob, saveFile } from '../../shared/lib/download';
import { idOf, textOf, type ListingRecord } from '../../shared/listings/types';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { Modal } from '../../shared/ui/Modal';
import { useToast } from '../../shared/ui/Toast';
import {
  CARD_SIZE,
  cardFileName,
  drawSocialCard,
  firstPhoto,
  TEMPLATES,
  type TemplateId,
} from './socialCard';
import './openHouses.css';

function loadPhoto(src: string): Promise<HTMLImageElement | null> {
  return new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => resolve(img);
    img.onerror = () => resolve(null);
    img.src = src;
  });
}

export function SocialCardModal({
  isOpen,
  onClose,
  listingId,
}: {
  isOpen: boolean;
  onClose: () => void;
  listingId?: string;
}) {
  const [profile] = useState(readAgentProfile);
  const { showToast } = useToast();
  const { mlsListings, liveListings } = useListingsStore();
  const [template, setTemplate] = useState<TemplateId>('just-listed');
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [rendering, setRendering] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const renderId = useRef(0);

  useEffect(() => {
    if (isOpen && listingId) setChosen(listingId);
  }, [isOpen, listingId]);

  const all = useMemo(() => [...mlsListings, ...liveListings], [mlsListings, liveListings]);
  const shown = useMemo(() => {
    const q = query.trim().toLowerCase();
    const hits =
      q === ''
        ? all
        : all.filter(
            (l) => textOf(l.address).toLowerCase().includes(q) || textOf(l.city).toLowerCase().includes(q),
          );
    return hits.slice(0, 40);
  }, [all, query]);
  const listing: ListingRecord | undefined = chosen ? all.find((l) => idOf(l) === chosen) : undefined;

  useEffect(() => {
    if (!isOpen || !listing) return;
    const id = ++renderId.current;
    const current = () => id === renderId.current;
    setRendering(true);
    setBlocked(false);
    setPreview(null);
    void (async () => {
      const canvas = document.createElement('canvas');
      canvas.width = CARD_SIZE;
      canvas.height = CARD_SIZE;
      const src = firstPhoto(listing);
      const photo = src ? await loadPhoto(src) : null;
      if (!current()) return;
      try {
        const ctx = canvas.getContext('2d');
        if (!ctx) throw new Error('Canvas unavailable');
        drawSocialCard(ctx, { template, listing, profile, photo: photo ?? undefined });
        const url = canvas.toDataURL('image/png');
        if (current()) setPreview(url);
      } catch {
        if (current()) setBlocked(true);
      } finally {
        if (current()) setRendering(false);
      }
    })();
  }, [isOpen, listing, template, profile]);

  function download() {
    if (!preview) return;
    void saveFile(dataUrlBlob(preview), cardFileName(template, textOf(listing?.address)), showToast);
  }

  let area: ReactNode = '—';
  if (!listing) area = <p className="oh-muted">Pick a listing above to preview.</p>;
  else if (blocked)
    area = (
      <p className="oh-muted">
        The listing photo source blocks cross-origin export. Pick a different listing or take a screenshot of
        the preview manually.
      </p>
    );
  else if (preview) area = <img src={preview} alt="Social card preview" className="oh-card-preview" />;
  else if (rendering) area = <p className="oh-muted">Rendering…</p>;

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="Social Card Generator"
      size="lg"
      footer={
        <>
          <button type="button" className="btn-secondary" onClick={onClose}>
            Close
          </button>
          <button type="button" className="btn-primary" disabled={!preview} onClick={download}>
            Download PNG
          </button>
        </>
      }
    >
      <div className="oh-step" data-testid="social-card">
        <p className="oh-muted">
          One-click branded card for IG, FB, X, LinkedIn. Pick a template + a listing, download a 1080×1080
          PNG. Uses your listing photo + your profile signature.
        </p>
        <strong>Template:</strong>
        <div className="oh-kinds">
          {TEMPLATES.map((t) => (
            <button
              key={t.id}
              type="button"
              className="oh-kind"
              aria-pressed={t.id === template}
              style={
                t.id === template ? { background: t.accent, color: '#fff', borderColor: t.accent } : undefined
              }
              onClick={() => setTemplate(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        <strong>Listing:</strong>
        <input
          className="input"
          placeholder="Search by address or city"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        <div className="oh-listings oh-card-listings">
          {shown.length === 0 ? (
            <p className="oh-muted">No listings — sync your brokerage&apos;s listings first.</p>
          ) : null}
          {shown.map((l) => (
            <button
              key={idOf(l)}
              type="button"
              className={`oh-listing${chosen === idOf(l) ? ' selected' : ''}`}
              aria-pressed={chosen === idOf(l)}
              onClick={() => setChosen(idOf(l))}
            >
              {textOf(l.address)} · {textOf(l.city)}
            </button>
          ))}
        </div>
        <div className="oh-preview" data-testid="card-preview">
          {area}
        </div>
      </div>
    </Modal>
  );
}
