// A campaign as a card: the Campaigns page lists these, and the Activity page shows them too.
import type { PostingCampaign } from './campaign';
import { averageRound, filterSummary, nextRunText, timeOfDay } from './campaignSummary';
import './campaignCard.css';

const STATUS: Record<string, { label: string; colour: string }> = {
  active: { label: 'Active', colour: 'var(--success)' },
  paused: { label: 'Paused', colour: 'var(--warning)' },
  draft: { label: 'Draft', colour: 'var(--text-muted)' },
};

const CADENCE: Record<string, string> = { daily: 'daily', weekdays: 'weekdays', custom: 'custom' };

export interface CampaignCardProps {
  campaign: PostingCampaign;
  onToggle: () => void;
  onEdit: () => void;
  onDelete: () => void;
  now?: Date;
}

export function CampaignCard({ campaign: c, onToggle, onEdit, onDelete, now }: CampaignCardProps) {
  const status = STATUS[c.status] ?? STATUS.draft!;
  const lastRun = c.runs?.[0];
  const round = averageRound(c.photoRoundTracking);
  return (
    <div className="card campaign-card" data-testid="campaign-card">
      <div className="campaign-card-head">
        <strong>{c.name}</strong>
        <span className="campaign-pill" style={{ background: status.colour }}>
          {status.label}
        </span>
      </div>
      <div className="campaign-muted">{filterSummary(c.filters)}</div>
      <div className="campaign-muted">
        {timeOfDay(c.window.startHour)} – {timeOfDay(c.window.endHour)} {CADENCE[c.cadence] ?? c.cadence}
      </div>
      {c.status === 'active' && c.nextRunAt ? <div>Next run: {nextRunText(c.nextRunAt, now)}</div> : null}
      {c.status === 'paused' && c.pausedReason ? (
        <div style={{ color: 'var(--warning)' }}>{c.pausedReason}</div>
      ) : null}
      <div className="campaign-stats">
        <span>~{c.totalPostsMade ?? 0} posted</span>
        {lastRun ? (
          <span>
            Last: ~{lastRun.listingsPosted} {lastRun.status === 'completed' ? 'OK' : lastRun.status}
          </span>
        ) : null}
        {round !== null ? <span>Round ~{round}</span> : null}
      </div>
      <div className="campaign-actions">
        <button type="button" className="btn-secondary" onClick={onToggle}>
          {c.status === 'active' ? 'Pause' : 'Activate'}
        </button>
        <button type="button" className="btn-secondary" onClick={onEdit}>
          Edit
        </button>
        <button type="button" className="btn-danger" onClick={onDelete}>
          Delete
        </button>
      </div>
    </div>
  );
}
