import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';

import type { PostingCampaign } from '../../shared/campaigns/campaign';
import { CampaignCard } from '../../shared/campaigns/CampaignCard';
import { useCampaignStore } from '../../shared/campaigns/campaignStore';
import { confirmDialog } from '../../shared/ipc/plugins';
import { DOM_SIGNALS, STORED_KEYS } from '../../shared/stores/storedKeys';
import { readJson } from '../../shared/stores/webStorage';
import { CampaignWizard } from './CampaignWizard';
import './campaigns.css';

interface RouteState {
  selectedIds?: unknown;
  source?: unknown;
}

interface LockView {
  type?: unknown;
  sourceName?: unknown;
}

function readLock(): LockView | null {
  const lock = readJson<unknown>(STORED_KEYS.postingLock, null);
  return lock && typeof lock === 'object' && !Array.isArray(lock) ? (lock as LockView) : null;
}

function useCampaignLock(): LockView | null {
  const [lock, setLock] = useState(readLock);
  useEffect(() => {
    const refresh = () => setLock(readLock());
    window.addEventListener(DOM_SIGNALS.postingLockChanged, refresh);
    window.addEventListener('storage', refresh);
    return () => {
      window.removeEventListener(DOM_SIGNALS.postingLockChanged, refresh);
      window.removeEventListener('storage', refresh);
    };
  }, []);
  return lock?.type === 'campaign' ? lock : null;
}

async function confirmDelete(): Promise<boolean> {
  try {
    return await confirmDialog('Delete this campaign? This cannot be undone.', { kind: 'warning' });
  } catch {
    return false;
  }
}

type WizardOpen = { editing?: PostingCampaign; seeds?: string[] } | null;

export default function CampaignsPage() {
  const location = useLocation();
  const navigate = useNavigate();
  const state = (location.state ?? {}) as RouteState;
  const source = typeof state.source === 'string' ? state.source : '/';
  const { campaigns, campaignWizardDraft, updateCampaign, removeCampaign, clearCampaignWizardDraft } =
    useCampaignStore();
  const lock = useCampaignLock();
  const [wizard, setWizard] = useState<WizardOpen>(null);
  const openedFromRoute = useRef(false);

  // The page stays mounted on every path: only its own route's state seeds the wizard.
  const own = location.pathname === '/campaigns';
  const selected =
    own && Array.isArray(state.selectedIds)
      ? state.selectedIds.filter((id): id is string => typeof id === 'string')
      : [];
  const selectedKey = selected.join(',');
  useEffect(() => {
    if (openedFromRoute.current || selectedKey === '') return;
    openedFromRoute.current = true;
    setWizard({ seeds: selectedKey.split(',') });
  }, [selectedKey]);

  if (wizard) {
    return (
      <div className="campaigns-page" data-testid="page-campaigns">
        <CampaignWizard editing={wizard.editing} seeds={wizard.seeds} onClose={() => setWizard(null)} />
      </div>
    );
  }

  return (
    <div className="campaigns-page" data-testid="page-campaigns">
      <div className="campaigns-header">
        <button type="button" className="icon-button" title="Back" onClick={() => void navigate(source)}>
          ←
        </button>
        <h1>Campaigns</h1>
        <span className="header-spacer" />
        <button type="button" className="btn-primary" onClick={() => setWizard({})}>
          New Campaign
        </button>
      </div>

      {lock ? (
        <div className="campaign-running" role="status">
          <span className="campaign-spinner" aria-hidden="true" />
          Campaign{typeof lock.sourceName === 'string' && lock.sourceName ? ` "${lock.sourceName}"` : ''} is
          posting...
        </div>
      ) : null}

      {campaignWizardDraft ? (
        <div className="card campaign-draft">
          <div>
            <strong>Draft in progress</strong>
            <div>{campaignWizardDraft.name?.trim() || 'Untitled campaign'}</div>
            <div className="campaign-muted">Pick up right where you left off.</div>
          </div>
          <span className="header-spacer" />
          <button type="button" className="btn-secondary" onClick={clearCampaignWizardDraft}>
            Discard
          </button>
          <button type="button" className="btn-primary" onClick={() => setWizard({})}>
            Continue setup →
          </button>
        </div>
      ) : null}

      {campaigns.length === 0 ? (
        <div className="card campaigns-empty">
          <h2>No campaigns yet</h2>
          <p>
            Campaigns automate your posting strategy. Select listings from the map or create one here to get
            started.
          </p>
          <button type="button" className="btn-primary" onClick={() => setWizard({})}>
            Create Your First Campaign
          </button>
        </div>
      ) : (
        <div className="campaigns-grid">
          {campaigns.map((c) => (
            <CampaignCard
              key={c.id}
              campaign={c}
              onToggle={() => updateCampaign(c.id, { status: c.status === 'active' ? 'paused' : 'active' })}
              onEdit={() => setWizard({ editing: c })}
              onDelete={() => {
                void confirmDelete().then((ok) => {
                  if (ok) removeCampaign(c.id);
                });
              }}
            />
          ))}
        </div>
      )}
    </div>
  );
}
