import './posting.css';

import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';

import { runLabel } from '../../shared/posting/history';
import { DOM_SIGNALS, STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson } from '../../shared/stores/webStorage';
import { Modal } from '../../shared/ui/Modal';

interface HistoryListing {
  id?: unknown;
  address?: unknown;
  status?: unknown;
}

interface HistoryEntry {
  id?: unknown;
  date?: unknown;
  successCount?: unknown;
  failedCount?: unknown;
  cancelledCount?: unknown;
  reviewCount?: unknown;
  failedListings?: unknown;
  listings?: unknown;
  retryableIds?: unknown;
  run?: unknown;
}

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const texts = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function readHistory(): HistoryEntry[] {
  const stored = readJson<unknown>(STORED_KEYS.postingHistory, []);
  return Array.isArray(stored)
    ? stored.filter((e): e is HistoryEntry => !!e && typeof e === 'object' && !Array.isArray(e))
    : [];
}

export function historyDate(iso: unknown): string {
  const d = typeof iso === 'string' ? new Date(iso) : null;
  if (!d || Number.isNaN(d.getTime())) return '';
  return d.toLocaleString('en-US', {
    month: 'numeric',
    day: 'numeric',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
}

const MARKS: Record<string, { mark: string; tone: string }> = {
  posting: { mark: '◌', tone: 'accent' },
  success: { mark: '✓', tone: 'success' },
  failed: { mark: '✗', tone: 'danger' },
  needs_review: { mark: '?', tone: 'warning' },
};

function Entry({ entry, onRetry }: { entry: HistoryEntry; onRetry: (ids: string[]) => void }) {
  const [open, setOpen] = useState(false);
  const listings = Array.isArray(entry.listings) ? (entry.listings as HistoryListing[]) : null;
  const failed = texts(entry.failedListings);
  const retryable = texts(entry.retryableIds);
  const date = historyDate(entry.date);
  return (
    <li>
      <div className="posting-history-head">
        {listings ? (
          <button
            type="button"
            className="posting-history-date"
            aria-expanded={open}
            onClick={() => setOpen((o) => !o)}
          >
            {open ? '▾' : '▸'} {date}
          </button>
        ) : (
          <strong>{date}</strong>
        )}
        <span className="badge badge-success">{count(entry.successCount)} posted</span>
        {count(entry.failedCount) > 0 ? (
          <span className="badge badge-danger">{count(entry.failedCount)} failed</span>
        ) : null}
        {count(entry.reviewCount) > 0 ? (
          <span className="badge badge-warning">{count(entry.reviewCount)} to check</span>
        ) : null}
        {count(entry.cancelledCount) > 0 ? (
          <span className="badge badge-warning">{count(entry.cancelledCount)} skipped</span>
        ) : null}
        {runLabel(entry.run) ? <span className="badge badge-info">{runLabel(entry.run)}</span> : null}
        {retryable.length > 0 ? (
          <button type="button" className="btn-secondary" onClick={() => onRetry(retryable)}>
            Retry {retryable.length} listing(s)
          </button>
        ) : null}
      </div>
      {listings && open ? (
        <ul>
          {listings.map((l, i) => {
            const m = MARKS[String(l.status)] ?? { mark: '–', tone: 'warning' };
            return (
              <li key={`${String(l.id)}-${i}`} className={`tone-${m.tone}`}>
                {m.mark} {typeof l.address === 'string' ? l.address : ''}
              </li>
            );
          })}
        </ul>
      ) : null}
      {!listings && failed.length > 0 ? (
        <ul>
          {failed.slice(0, 3).map((a, i) => (
            <li key={`${a}-${i}`} className="tone-danger">
              ✗ {a}
            </li>
          ))}
          {failed.length > 3 ? <li>+{failed.length - 3} more</li> : null}
        </ul>
      ) : null}
    </li>
  );
}

export function PostingHistoryModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const navigate = useNavigate();
  const [entries, setEntries] = useState<HistoryEntry[]>(readHistory);

  useEffect(() => {
    if (!isOpen) return;
    setEntries(readHistory());
    const reread = () => setEntries(readHistory());
    window.addEventListener(DOM_SIGNALS.postingHistoryUpdated, reread);
    return () => window.removeEventListener(DOM_SIGNALS.postingHistoryUpdated, reread);
  }, [isOpen]);

  const retry = (ids: string[]) => {
    onClose();
    navigate('/posting', { state: { selectedIds: ids, source: '/listings' } });
  };

  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Posting History" size="md">
      {entries.length === 0 ? (
        <div>
          <p>
            <strong>No posting history yet</strong>
          </p>
          <p style={{ color: 'var(--text-secondary)' }}>Your posting sessions will appear here.</p>
        </div>
      ) : (
        <ul className="posting-history">
          {entries.map((e, i) => (
            <Entry key={typeof e.id === 'string' ? e.id : i} entry={e} onRetry={retry} />
          ))}
        </ul>
      )}
    </Modal>
  );
}
