import { useMemo, useState } from 'react';

import { readAgentProfile } from '../../shared/profile/agentProfile';
import { encodeQr, qrSvgDataUrl } from '../../shared/qr/qrEncoder';
import { Modal } from '../../shared/ui/Modal';
import { PrintSheet, printSheet } from '../../shared/ui/PrintSheet';
import { useToast } from '../../shared/ui/Toast';
import { DEFAULT_HEADLINE, encodedText, kindLabel, printTitle, QR_KINDS, type QrKind } from './qrCard';
import './openHouses.css';

// The one-page card as it comes out of the printer.
function QrPrintCard(props: {
  headline: string;
  address: string;
  image: string;
  firstName: string;
  brokerage: string;
}) {
  const address = props.address.trim();
  return (
    <div className="qr-print-card" data-testid="qr-print-card">
      <h1>{props.headline}</h1>
      {address ? <h2>{address}</h2> : null}
      <img src={props.image} alt="Scan to connect" />
      <p className="scan">Scan with your phone camera</p>
      <p className="footer">
        {props.firstName} {props.brokerage}
      </p>
    </div>
  );
}

function qrImage(text: string): string | null {
  try {
    return qrSvgDataUrl(encodeQr(text));
  } catch {
    return null;
  }
}

export function OpenHouseQrModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const [profile] = useState(readAgentProfile);
  const { showToast } = useToast();
  const [kind, setKind] = useState<QrKind>('booking');
  const [custom, setCustom] = useState('');
  const [headline, setHeadline] = useState(DEFAULT_HEADLINE);
  const [address, setAddress] = useState('');
  const text = encodedText(kind, profile, address, custom);
  const hasText = text.trim().length > 0;
  const image = useMemo(() => (hasText ? qrImage(text) : null), [hasText, text]);

  function print() {
    if (!image) return;
    void printSheet(printTitle(address), showToast);
  }

  return (
    <>
      <Modal
        isOpen={isOpen}
        onClose={onClose}
        title="Open House QR Code"
        size="md"
        footer={
          <>
            <button type="button" className="btn-secondary" onClick={onClose}>
              Close
            </button>
            <button type="button" className="btn-primary" disabled={!image} onClick={print}>
              Print QR card
            </button>
          </>
        }
      >
        <div className="oh-step" data-testid="qr-card">
          <p className="oh-muted">
            Pick what the QR encodes, then print or screenshot it for your open house. Visitors scan with
            their phone camera and land wherever you choose.
          </p>
          <strong>QR encodes:</strong>
          <div className="oh-kinds">
            {QR_KINDS.map((k) => {
              const { label, hint } = kindLabel(k, profile);
              return (
                <button
                  key={k}
                  type="button"
                  className={`oh-kind${k === kind ? ' selected' : ''}`}
                  aria-pressed={k === kind}
                  onClick={() => setKind(k)}
                >
                  <strong>{label}</strong>
                  <span className="oh-muted">{hint}</span>
                </button>
              );
            })}
          </div>
          {kind === 'custom' ? (
            <input
              className="input"
              aria-label="Custom URL"
              placeholder="https://"
              value={custom}
              onChange={(e) => setCustom(e.target.value)}
            />
          ) : null}
          <details>
            <summary>Customize the print card (headline + address)</summary>
            <div className="oh-step">
              <input
                className="input"
                aria-label="Headline"
                placeholder="Welcome to my open house"
                value={headline}
                onChange={(e) => setHeadline(e.target.value)}
              />
              <input
                className="input"
                aria-label="Address"
                placeholder="123 Main St, Springfield"
                value={address}
                onChange={(e) => setAddress(e.target.value)}
              />
            </div>
          </details>
          <div className="oh-preview">
            {image ? (
              <>
                <img src={image} alt="QR code" width={220} height={220} />
                <code className="oh-encoded">{text.length > 120 ? `${text.slice(0, 120)}…` : text}</code>
              </>
            ) : (
              <p className="oh-muted">
                {kind === 'custom'
                  ? 'Enter a URL above to generate the QR.'
                  : 'Fill out the linked profile field first (Settings → Your Profile).'}
              </p>
            )}
          </div>
        </div>
      </Modal>
      {isOpen && image ? (
        <PrintSheet>
          <QrPrintCard
            headline={headline}
            address={address}
            image={image}
            firstName={profile.firstName ?? ''}
            brokerage={profile.brokerage ?? ''}
          />
        </PrintSheet>
      ) : null}
    </>
  );
}
