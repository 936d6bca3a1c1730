import './schedule.css';

import { useEffect, useState } from 'react';

import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { Modal } from '../../shared/ui/Modal';
import { readScheduledPosts } from './scheduleEntry';

type Entry = Record<string, unknown>;

const STATUS_CHIPS: Record<string, [string, string]> = {
  pending: ['Pending', 'badge-warning'],
  in_progress: ['In Progress', 'badge-info'],
  completed: ['Completed', 'badge-success'],
  failed: ["Didn't post", 'badge-danger'],
};

const timeFormat = new Intl.DateTimeFormat('en-US', {
  month: 'numeric',
  day: 'numeric',
  year: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
});

function dueAt(entry: Entry): number {
  const t = typeof entry.scheduledFor === 'string' ? Date.parse(entry.scheduledFor) : NaN;
  return Number.isNaN(t) ? -Infinity : t;
}

function timeText(entry: Entry): string {
  const t = dueAt(entry);
  return Number.isFinite(t) ? timeFormat.format(new Date(t)) : '—';
}

function sortedEntries(): Entry[] {
  return [...readScheduledPosts()].sort((a, b) => dueAt(b) - dueAt(a));
}

export function ScheduledPostsDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const [entries, setEntries] = useState<Entry[]>([]);

  useEffect(() => {
    if (isOpen) setEntries(sortedEntries());
  }, [isOpen]);

  const cancel = (id: unknown) => {
    try {
      const raw: unknown = JSON.parse(localStorage.getItem(STORED_KEYS.scheduledPosts) ?? '[]');
      const list = Array.isArray(raw) ? raw : [];
      localStorage.setItem(
        STORED_KEYS.scheduledPosts,
        JSON.stringify(list.filter((e) => !(e && typeof e === 'object' && (e as Entry).id === id))),
      );
    } catch {
      // Nothing stored that could be changed.
    }
    setEntries(sortedEntries());
  };

  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Scheduled Posts" size="md">
      {entries.length === 0 ? (
        <div className="scheduled-empty">
          <p>
            <strong>No scheduled posts yet</strong>
          </p>
          <p>Select listings and click “Schedule” to schedule posts for later.</p>
        </div>
      ) : (
        <ul className="scheduled-list">
          {entries.map((entry, index) => {
            const status = typeof entry.status === 'string' ? entry.status : 'pending';
            const [label, chip] = STATUS_CHIPS[status] ?? [status, 'badge-info'];
            const repeat = typeof entry.repeat === 'string' ? entry.repeat : 'once';
            const count = typeof entry.listingCount === 'number' ? entry.listingCount : 0;
            return (
              <li key={typeof entry.id === 'string' ? entry.id : index} className="scheduled-row">
                <span className="scheduled-time">{timeText(entry)}</span>
                <span className={`badge ${chip}`}>{label}</span>
                <span>{count} listing(s)</span>
                {repeat !== 'once' ? <span className="badge badge-info">Repeats {repeat}</span> : null}
                {status === 'pending' ? (
                  <button type="button" className="btn-secondary" onClick={() => cancel(entry.id)}>
                    Cancel
                  </button>
                ) : null}
              </li>
            );
          })}
        </ul>
      )}
    </Modal>
  );
}
