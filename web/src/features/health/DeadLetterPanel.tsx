import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../../shared/lib/errors';
import type { OutboxCounts, OutboxRow } from '../../shared/outbox/outbox';
import { getOutbox } from '../../shared/outbox/install';
import { useToast } from '../../shared/ui/Toast';
import { formatAgo, kindLabel } from './healthText';
import { EMPTY_COUNTS, OUTBOX_POLL_MS } from './useOutboxCounts';
import './health.css';

export interface DeadLetterOps {
  listDeadLetters: () => Promise<OutboxRow[]>;
  size: () => Promise<OutboxCounts>;
  retryDeadLetter: (id: string) => Promise<boolean>;
  discardRow: (id: string) => Promise<void>;
  writeClipboard: (text: string) => Promise<void>;
}

const defaultOps: DeadLetterOps = {
  listDeadLetters: () => getOutbox().listDeadLetters(),
  size: () => getOutbox().size(),
  retryDeadLetter: (id) => getOutbox().retryDeadLetter(id),
  discardRow: (id) => getOutbox().discardRow(id),
  writeClipboard: (text) => navigator.clipboard.writeText(text),
};

function iso(ms: number): string {
  const d = new Date(ms);
  return Number.isFinite(d.getTime()) ? d.toISOString() : String(ms);
}

export function failureDetails(row: OutboxRow): string {
  return JSON.stringify(
    {
      id: row.id,
      kind: row.kind,
      status: row.status,
      attempts: row.attempts,
      created_at: iso(row.created_at),
      updated_at: iso(row.updated_at),
      last_error: row.last_error,
      payload: row.payload,
    },
    null,
    2,
  );
}

/** The settings dialog's "Failed Work" tab: what the outbox gave up on, to retry, discard or copy. */
export function DeadLetterPanel({ ops = defaultOps }: { ops?: DeadLetterOps }) {
  const { showToast } = useToast();
  const [rows, setRows] = useState<OutboxRow[]>([]);
  const [counts, setCounts] = useState<OutboxCounts>(EMPTY_COUNTS);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const opsRef = useRef(ops);
  const alive = useRef(true);

  const load = useCallback(async () => {
    try {
      const [dead, size] = await Promise.all([opsRef.current.listDeadLetters(), opsRef.current.size()]);
      if (!alive.current) return;
      setRows([...dead].sort((a, b) => b.updated_at - a.updated_at));
      setCounts(size);
      setLoadError(null);
    } catch (error) {
      if (alive.current) setLoadError(errorText(error));
    } finally {
      if (alive.current) setNow(Date.now());
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    void load();
    const timer = setInterval(() => void load(), OUTBOX_POLL_MS);
    return () => {
      alive.current = false;
      clearInterval(timer);
    };
  }, [load]);

  const retry = async (id: string) => {
    setBusy(id);
    try {
      if (await opsRef.current.retryDeadLetter(id)) {
        showToast("Retry queued — we'll attempt the operation within 30 seconds.", 'success');
        await load();
      } else {
        showToast("Couldn't queue a retry — the failed work may have been resolved already.", 'warning');
      }
    } catch (error) {
      showToast(`Retry failed: ${errorText(error)}`, 'error');
    } finally {
      setBusy(null);
    }
  };

  const discard = async (id: string) => {
    setConfirming(null);
    setBusy(id);
    try {
      await opsRef.current.discardRow(id);
      showToast('Failed work discarded.', 'success');
      await load();
    } catch (error) {
      showToast(`Discard failed: ${errorText(error)}`, 'error');
    } finally {
      setBusy(null);
    }
  };

  const copy = async (row: OutboxRow) => {
    const text = failureDetails(row);
    try {
      await opsRef.current.writeClipboard(text);
      showToast('Failure details copied to clipboard.', 'success');
    } catch {
      showToast("Couldn't auto-copy. Open the browser console — the details are logged there.", 'warning');
      console.info(`[DeadLetterPanel] failure details:\n${text}`);
    }
  };

  const tiles: [string, number, boolean][] = [
    ['Pending', counts.pending, false],
    ['In flight', counts.in_flight, false],
    ['Retrying', counts.failed, counts.failed > 0],
    ['Failed', counts.dead_letter, counts.dead_letter > 0],
    ['Completed', counts.completed, false],
  ];

  return (
    <div className="dead-letter-panel" data-testid="dead-letter-panel">
      <p style={{ margin: 0, color: 'var(--text-secondary)' }}>
        When the app can't complete an action even after retrying, it lands here so you can decide what to do.
        Most failures resolve on their own — items only appear after 5 attempts across ~30 minutes.
      </p>
      {loadError !== null ? (
        <div role="alert" style={{ color: 'var(--danger)' }}>
          Could not load failed work from the outbox: {loadError}
        </div>
      ) : null}
      <div>
        <h4 style={{ margin: '0 0 6px' }}>Outbox status</h4>
        <div className="dead-letter-tiles">
          {tiles.map(([label, n, alert]) => (
            <div key={label} className="dead-letter-tile" data-alert={alert} data-tile={label}>
              <strong>{n}</strong>
              {label}
            </div>
          ))}
        </div>
      </div>
      {rows.length === 0 ? (
        <p style={{ margin: 0 }}>No failed work — every recent action completed cleanly.</p>
      ) : (
        rows.map((row) => {
          const working = busy === row.id;
          return (
            <div key={row.id} className="dead-letter-card" data-row-id={row.id}>
              <strong>{kindLabel(row.kind)}</strong>
              <div style={{ color: 'var(--text-muted)' }}>
                Tried {row.attempts}× · last attempt {formatAgo(row.updated_at, now, true)}
              </div>
              {row.last_error ? <div className="health-mono">{row.last_error}</div> : null}
              {confirming === row.id ? (
                <div className="actions">
                  <span>Discard permanently?</span>
                  <button type="button" className="btn-danger" onClick={() => void discard(row.id)}>
                    Yes, discard
                  </button>
                  <button type="button" className="btn-secondary" onClick={() => setConfirming(null)}>
                    Cancel
                  </button>
                </div>
              ) : (
                <div className="actions">
                  <button
                    type="button"
                    className="btn-primary"
                    disabled={working}
                    onClick={() => void retry(row.id)}
                  >
                    {working ? 'Working…' : 'Retry'}
                  </button>
                  <button
                    type="button"
                    className="btn-secondary"
                    disabled={working}
                    onClick={() => setConfirming(row.id)}
                  >
                    Discard
                  </button>
                  <button
                    type="button"
                    className="btn-secondary"
                    disabled={working}
                    title="Copy the failure details to clipboard so you can include them in a support email."
                    onClick={() => void copy(row)}
                  >
                    Copy details
                  </button>
                </div>
              )}
            </div>
          );
        })
      )}
    </div>
  );
}
