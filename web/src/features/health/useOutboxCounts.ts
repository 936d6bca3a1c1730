// Polls the outbox's counts for the status pill.
import { useEffect, useState } from 'react';

import type { OutboxCounts } from '../../shared/outbox/outbox';
import { getOutbox } from '../../shared/outbox/install';

export const OUTBOX_POLL_MS = 5_000;
export const EMPTY_COUNTS: OutboxCounts = {
  pending: 0,
  in_flight: 0,
  failed: 0,
  dead_letter: 0,
  completed: 0,
  total: 0,
};

function sameCounts(a: OutboxCounts, b: OutboxCounts): boolean {
  return (Object.keys(EMPTY_COUNTS) as (keyof OutboxCounts)[]).every((key) => a[key] === b[key]);
}

/** The outbox's counts, read every few seconds; an answer equal to the last one re-renders nothing. */
export function useOutboxCounts(size: () => Promise<OutboxCounts> = () => getOutbox().size()): OutboxCounts {
  const [counts, setCounts] = useState<OutboxCounts>(EMPTY_COUNTS);
  const [read] = useState(() => size);
  useEffect(() => {
    let alive = true;
    const poll = async () => {
      try {
        const next = await read();
        if (alive) setCounts((last) => (sameCounts(last, next) ? last : next));
      } catch (error) {
        console.warn('[useOutboxCounts] size() failed:', error);
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), OUTBOX_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [read]);
  return counts;
}
