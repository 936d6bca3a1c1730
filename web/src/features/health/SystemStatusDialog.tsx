import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';

import { errorText } from '../../shared/lib/errors';
import {
  DEPENDENCIES,
  DEPENDENCY_ORDER,
  formatAgo,
  STATUS_LOOK,
  type ConnectionHealth,
  type DependencyKey,
} from './healthText';
import { recover as defaultRecover } from './recovery';
import './health.css';

export interface SystemStatusDialogProps {
  isOpen: boolean;
  onClose: () => void;
  health: ConnectionHealth;
  /** Stands in for the real recoveries in tests. */
  recover?: (key: DependencyKey) => Promise<string>;
}

type RecoveryState = { running: true } | { running: false; ok: boolean; text: string };

export function SystemStatusDialog({
  isOpen,
  onClose,
  health,
  recover = defaultRecover,
}: SystemStatusDialogProps) {
  const [recoveries, setRecoveries] = useState<Partial<Record<DependencyKey, RecoveryState>>>({});
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    if (!isOpen) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1_000);
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      clearInterval(timer);
      window.removeEventListener('keydown', onKey);
    };
  }, [isOpen, onClose]);

  if (!isOpen) return null;

  const run = async (key: DependencyKey) => {
    setRecoveries((r) => ({ ...r, [key]: { running: true } }));
    let next: RecoveryState;
    try {
      next = { running: false, ok: true, text: await recover(key) };
    } catch (error) {
      next = { running: false, ok: false, text: errorText(error) || 'Recovery failed.' };
    }
    setRecoveries((r) => ({ ...r, [key]: next }));
  };

  return createPortal(
    <div
      className="system-status-backdrop"
      data-testid="system-status-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        className="system-status-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="system-status-title"
      >
        <div className="system-status-head">
          <div className="eyebrow">System Status</div>
          <h2 id="system-status-title">Connection health</h2>
          <p>Each row is a subsystem the app depends on. Green = working, orange = needs attention.</p>
          <button type="button" className="system-status-x" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="system-status-body">
          {DEPENDENCY_ORDER.map((key) => {
            const probe = health[key];
            const look = STATUS_LOOK[probe.status];
            const text = DEPENDENCIES[key];
            const state = recoveries[key];
            const needsHelp = probe.status === 'warn' || probe.status === 'down';
            return (
              <div key={key} className="system-status-row" data-dependency={key} data-status={probe.status}>
                <div className="row-head">
                  <span>{text.dialogLabel}</span>
                  <span style={{ color: look.color }}>{look.label}</span>
                </div>
                {probe.error ? <div className="health-mono">{probe.error}</div> : null}
                <div className="times">
                  Last OK: {formatAgo(probe.lastOkAt, now)} · Last checked:{' '}
                  {formatAgo(probe.lastCheckedAt, now)}
                </div>
                {needsHelp ? (
                  <div style={{ marginTop: 6 }}>
                    <p style={{ margin: '0 0 6px', color: 'var(--text-secondary)' }}>{text.help}</p>
                    <button
                      type="button"
                      className="btn-secondary"
                      disabled={state?.running === true}
                      onClick={() => void run(key)}
                    >
                      {state?.running ? 'Recovering…' : text.recoveryButton}
                    </button>
                    {state && !state.running ? (
                      <div
                        role="status"
                        style={{ marginTop: 6, color: state.ok ? 'var(--success)' : 'var(--warning)' }}
                      >
                        {state.ok ? `✓ ${state.text}` : `✕ ${state.text}`}
                      </div>
                    ) : null}
                  </div>
                ) : null}
              </div>
            );
          })}
        </div>
        <div className="system-status-foot">
          <button type="button" className="btn-secondary" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
