import { useState, type KeyboardEvent, type SyntheticEvent } from 'react';

import { dispatchSignal, DOM_SIGNALS } from '../../shared/stores/storedKeys';
import {
  badgeTitle,
  DEPENDENCY_ORDER,
  dotTitle,
  inFlightTitle,
  pillLabel,
  pillTitle,
  STATUS_LOOK,
  worstStatus,
} from './healthText';
import { SystemStatusDialog } from './SystemStatusDialog';
import { useConnectionHealth } from './useConnectionHealth';
import { useOutboxCounts } from './useOutboxCounts';
import './health.css';

export const FAILED_WORK_TAB = 'failed_work';

function activates(event: KeyboardEvent): boolean {
  return event.key === 'Enter' || event.key === ' ';
}

/** The connection-health pill in the bottom-right corner of every signed-in screen. */
export function StatusDot() {
  const health = useConnectionHealth();
  const counts = useOutboxCounts();
  const [open, setOpen] = useState(false);

  const worst = worstStatus(health);
  const dead = counts.dead_letter;
  const inFlight = counts.pending + counts.in_flight + counts.failed + counts.dead_letter;
  const attention = worst === 'down' || worst === 'warn' || dead > 0;

  const openFailedWork = (event: SyntheticEvent) => {
    event.stopPropagation();
    event.preventDefault();
    dispatchSignal(DOM_SIGNALS.openSettings, { tab: FAILED_WORK_TAB });
  };

  return (
    <>
      <div
        className="status-dot-pill"
        role="button"
        tabIndex={0}
        data-testid="status-dot"
        data-attention={attention}
        title={pillTitle(dead, inFlight)}
        aria-label={pillLabel(worst, dead)}
        onClick={() => setOpen(true)}
        onKeyDown={(event) => {
          if (!activates(event)) return;
          event.preventDefault();
          setOpen(true);
        }}
      >
        {DEPENDENCY_ORDER.map((key) => (
          <span
            key={key}
            className="status-dot"
            data-dependency={key}
            data-status={health[key].status}
            title={dotTitle(key, health[key])}
            style={{ background: STATUS_LOOK[health[key].status].color }}
          />
        ))}
        {dead > 0 ? (
          <span
            className="status-dot-badge"
            role="button"
            tabIndex={0}
            title={badgeTitle(dead)}
            aria-label={badgeTitle(dead)}
            onClick={openFailedWork}
            onKeyDown={(event) => {
              if (activates(event)) openFailedWork(event);
              else event.stopPropagation();
            }}
          >
            {dead}
          </span>
        ) : inFlight > 0 ? (
          <span className="status-dot-inflight" title={inFlightTitle(inFlight)} />
        ) : null}
      </div>
      <SystemStatusDialog isOpen={open} onClose={() => setOpen(false)} health={health} />
    </>
  );
}
