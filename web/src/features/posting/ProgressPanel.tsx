import { useEffect, useRef, useState } from 'react';

import { ipc_api } from '../../shared/ipc/api';
import {
  applyPanelEvent,
  initialPanel,
  overallPercent,
  runResultOf,
  type PanelEvent,
  type PanelRowStatus,
  type PanelState,
  type RunResult,
} from './progress';

export const HAND_OVER_MS = 500;

const ROW_LABELS: Record<PanelRowStatus, { text: string; icon: string; tone: string }> = {
  pending: { text: 'Pending', icon: '○', tone: 'muted' },
  posting: { text: 'Posting...', icon: '◌', tone: 'accent' },
  success: { text: 'Posted', icon: '✓', tone: 'success' },
  error: { text: "Didn't post", icon: '✗', tone: 'danger' },
  cancelled: { text: 'Cancelled', icon: '–', tone: 'warning' },
  needs_review: { text: 'Check Marketplace', icon: '!', tone: 'warning' },
};

export interface ProgressPanelProps {
  totalListings: number;
  listingAddresses: Record<string, string>;
  onComplete: (result: RunResult) => void;
  onCancel: () => void;
}

export function ProgressPanel({ totalListings, listingAddresses, onComplete, onCancel }: ProgressPanelProps) {
  const [state, setState] = useState<PanelState>(() => initialPanel(totalListings, listingAddresses));
  const [open, setOpen] = useState<Set<string>>(new Set());
  const stateRef = useRef(state);
  const handedOver = useRef(false);
  const onCompleteRef = useRef(onComplete);
  onCompleteRef.current = onComplete;
  const listRef = useRef<HTMLUListElement>(null);

  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let unlisten: (() => void) | undefined;
    void ipc_api
      .onPostProgress((payload) => {
        if (!alive || !payload || typeof payload !== 'object') return;
        const event = payload as PanelEvent;
        const next = applyPanelEvent(stateRef.current, event);
        stateRef.current = next;
        setState(next);
        const ends = event.status === 'complete' || event.status === 'error' || event.status === 'cancelled';
        if (ends && !handedOver.current) {
          handedOver.current = true;
          timer = setTimeout(() => onCompleteRef.current(runResultOf(stateRef.current)), HAND_OVER_MS);
        }
      })
      .then(
        (stop) => {
          if (alive) unlisten = stop;
          else stop();
        },
        (error: unknown) => console.warn('[PostingPage] progress subscription failed:', error),
      );
    return () => {
      alive = false;
      if (timer !== undefined) clearTimeout(timer);
      unlisten?.();
    };
  }, []);

  useEffect(() => {
    const list = listRef.current;
    if (list) list.scrollTop = list.scrollHeight;
  }, [state.rows]);

  const percent = overallPercent(state);
  const count = (s: PanelRowStatus) => state.rows.filter((r) => r.status === s).length;
  const toggle = (id: string) =>
    setOpen((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <section className="posting-panel" aria-label="Posting Progress">
      <header className="posting-panel-head">
        <div>
          <h2>Posting Progress</h2>
          <p className="posting-panel-message">{state.message}</p>
        </div>
        {state.isFinished ? (
          <div className="posting-panel-counts">
            <span className="badge badge-success">{count('success')} succeeded</span>
            <span className="badge badge-danger">{count('error')} failed</span>
            <span className="badge badge-warning">{count('needs_review')} to check</span>
          </div>
        ) : (
          <button type="button" className="btn-danger" onClick={onCancel}>
            Cancel
          </button>
        )}
      </header>
      <p className="posting-panel-step">
        {!state.isFinished && state.current > 0
          ? `Listing ${state.current} of ${state.total}`
          : `${Math.max(0, state.total - state.current)} remaining`}
      </p>
      <div
        className="posting-panel-bar"
        role="progressbar"
        aria-label="Overall posting progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
      >
        <div style={{ width: `${percent}%` }} />
      </div>
      <ul className="posting-panel-rows" ref={listRef}>
        {state.rows.map((row) => {
          const label = ROW_LABELS[row.status];
          const expandable = (row.status === 'error' || row.status === 'needs_review') && !!row.errorDetail;
          return (
            <li key={row.id} data-status={row.status}>
              <div className="posting-panel-row">
                <span className={`tone-${label.tone}`} aria-hidden="true">
                  {label.icon}
                </span>
                <span className="posting-panel-address">{row.address}</span>
                {expandable ? (
                  <button
                    type="button"
                    className={`posting-panel-state tone-${label.tone}`}
                    aria-expanded={open.has(row.id)}
                    onClick={() => toggle(row.id)}
                  >
                    {label.text}
                  </button>
                ) : (
                  <span className={`posting-panel-state tone-${label.tone}`}>{label.text}</span>
                )}
              </div>
              {expandable && open.has(row.id) ? (
                <p className="posting-panel-detail">{row.errorDetail}</p>
              ) : null}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
