import { useState } from 'react';

import { readAgentProfile } from '../../shared/profile/agentProfile';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { Switch } from './ProfileTab';
import {
  CAMPAIGN_DEFAULTS,
  campaignCount,
  clearCampaigns,
  DELAY_STEPS,
  delayIndex,
  minutesToTime,
  POSTING_DEFAULTS,
  readRecord,
  timeToMinutes,
  writeRecord,
  type CampaignSettings,
  type PostingSettings,
} from './settingsData';

export function PostingTab({
  posting,
  onPosting,
}: {
  posting: PostingSettings;
  onPosting: (next: PostingSettings) => void;
}) {
  const set = (patch: Partial<PostingSettings>) => onPosting({ ...posting, ...patch });
  return (
    <>
      <section className="settings-section">
        <label className="settings-field">
          <span>Delay Between Posts: ~{posting.delayBetweenPosts} min</span>
          <input
            type="range"
            aria-label="Delay Between Posts"
            min={0}
            max={DELAY_STEPS.length - 1}
            step={1}
            value={delayIndex(posting.delayBetweenPosts)}
            onChange={(e) => set({ delayBetweenPosts: DELAY_STEPS[Number(e.target.value)] ?? 7 })}
          />
          <span className="settings-row settings-help">
            <span>~7 min</span>
            <span>~60 min</span>
          </span>
          <span className="settings-help">
            Minimum wait between posts. Timing varies naturally so your listings publish at a healthy, organic
            pace.
          </span>
        </label>
        <label className="settings-field">
          <span>Photos Per Post: {posting.photosPerPost}</span>
          <input
            type="range"
            aria-label="Photos Per Post"
            min={1}
            max={50}
            value={posting.photosPerPost}
            onChange={(e) => set({ photosPerPost: Number(e.target.value) })}
          />
          <span className="settings-help">Facebook allows up to 50 photos per listing post.</span>
        </label>
      </section>
      <section className="settings-section">
        <h3>Additional Info</h3>
        {(
          [
            ['agentName', 'Agent Name'],
            ['brokerage', 'Brokerage'],
          ] as const
        ).map(([key, label]) => (
          <label key={key} style={{ display: 'flex', gap: 8 }}>
            <input
              type="checkbox"
              checked={posting.additionalInfo[key]}
              onChange={(e) =>
                set({ additionalInfo: { ...posting.additionalInfo, [key]: e.target.checked } })
              }
            />
            {label}
          </label>
        ))}
      </section>
      <section className="settings-section">
        <h3>Retry Settings</h3>
        <div role="radiogroup" aria-label="Retry Settings" style={{ display: 'flex', gap: 8 }}>
          {[0, 1, 2, 3].map((n) => (
            <button
              key={n}
              type="button"
              role="radio"
              aria-checked={posting.retryCount === n}
              className={posting.retryCount === n ? 'btn-primary' : 'btn-secondary'}
              onClick={() => set({ retryCount: n })}
            >
              {n === 0 ? 'No retries' : String(n)}
            </button>
          ))}
        </div>
      </section>
      <button
        type="button"
        className="btn-secondary"
        style={{ justifySelf: 'start' }}
        onClick={() => onPosting(structuredClone(POSTING_DEFAULTS))}
      >
        Reset to Defaults
      </button>
    </>
  );
}

export function AutoRenewTab({ enabled, onChange }: { enabled: boolean; onChange: (on: boolean) => void }) {
  return (
    <section className="settings-section">
      <h3>Auto-Renew Listings</h3>
      <p className="settings-help">
        Automatically renew your Facebook Marketplace listings before they expire. This keeps your listings
        visible without manual intervention.
      </p>
      <label style={{ display: 'flex', gap: 8 }}>
        <input type="checkbox" checked={enabled} onChange={(e) => onChange(e.target.checked)} />
        Enable Auto-Renew
      </label>
    </section>
  );
}

function Confirmable({
  label,
  question,
  yes,
  note,
  onYes,
  danger,
}: {
  label: string;
  question: string;
  yes: string;
  note: string;
  onYes: () => void;
  danger?: boolean;
}) {
  const [asking, setAsking] = useState(false);
  return (
    <div style={{ display: 'grid', gap: 6 }}>
      {asking ? (
        <div style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
          <span>{question}</span>
          <button
            type="button"
            className={danger ? 'btn-danger' : 'btn-primary'}
            onClick={() => {
              onYes();
              setAsking(false);
            }}
          >
            {yes}
          </button>
          <button type="button" className="btn-secondary" onClick={() => setAsking(false)}>
            Cancel
          </button>
        </div>
      ) : (
        <button
          type="button"
          className={danger ? 'btn-danger' : 'btn-secondary'}
          style={{ justifySelf: 'start' }}
          onClick={() => setAsking(true)}
        >
          {label}
        </button>
      )}
      <p className="settings-help">{note}</p>
    </div>
  );
}

export function CampaignsTab({ onSaved }: { onSaved: () => void }) {
  const [settings, setSettings] = useState<CampaignSettings>(() =>
    readRecord(STORED_KEYS.settingsCampaigns, CAMPAIGN_DEFAULTS),
  );
  const [count, setCount] = useState(campaignCount);
  const brokerage = readAgentProfile().brokerage;
  const save = (patch: Partial<CampaignSettings>) => {
    const next = { ...settings, ...patch };
    setSettings(next);
    writeRecord(STORED_KEYS.settingsCampaigns, next);
    onSaved();
  };
  const time = (key: 'defaultStartHour' | 'defaultEndHour', label: string) => (
    <label className="settings-field">
      <span>{label}</span>
      <input
        type="time"
        aria-label={label}
        value={minutesToTime(settings[key])}
        onChange={(e) => {
          const minutes = timeToMinutes(e.target.value);
          if (minutes !== null) save({ [key]: minutes });
        }}
      />
    </label>
  );
  return (
    <>
      <p style={{ margin: 0 }}>
        Configure campaign automation defaults. Individual campaigns can override these settings.
      </p>
      <Switch
        label="Enable campaign automation"
        checked={settings.enabled}
        onChange={(on) => save({ enabled: on })}
      />
      {settings.enabled ? (
        <>
          <section className="settings-section">
            <h3>Default Posting Window</h3>
            <p className="settings-help">
              Default time window for new campaigns. Each campaign can override this.
            </p>
            <div className="settings-grid">
              {time('defaultStartHour', 'Start')}
              {time('defaultEndHour', 'End')}
            </div>
          </section>
          <section className="settings-section">
            <h3>Brokerage Permissions</h3>
            <p className="settings-help">
              Posting listings from brokerages other than your own requires proper authorization. Ensure you
              have permission before including other brokerages in campaigns.
            </p>
            <p style={{ margin: 0 }}>
              Your brokerage: <strong>{brokerage || 'Not set — add in Your Profile'}</strong>
            </p>
          </section>
          <section className="settings-section">
            <h3>Legal Disclaimer</h3>
            <Confirmable
              label="Reset Legal Disclaimer"
              question="Are you sure?"
              yes="Yes, Reset"
              note="You'll need to re-accept the legal disclaimer when creating your next campaign"
              onYes={() => {
                try {
                  localStorage.removeItem(STORED_KEYS.campaignLegalAccepted);
                } catch {
                  // Nothing stored to remove.
                }
              }}
            />
          </section>
          <section className="settings-section settings-danger">
            <h3>Danger Zone</h3>
            <Confirmable
              danger
              label="Delete All Campaigns"
              question={`Delete ${count} campaign(s)?`}
              yes="Yes, Delete All"
              note="This will permanently remove all campaigns and their history"
              onYes={() => {
                clearCampaigns();
                setCount(campaignCount());
              }}
            />
          </section>
        </>
      ) : null}
    </>
  );
}

export function AppearanceTab({ onSaved }: { onSaved: () => void }) {
  const [dark, setDark] = useState(() => document.documentElement.classList.contains('dark'));
  const choose = (on: boolean) => {
    document.documentElement.classList.toggle('dark', on);
    setDark(on);
    try {
      localStorage.setItem(STORED_KEYS.darkMode, on ? 'true' : 'false');
    } catch {
      // The theme still applies for this run.
    }
    onSaved();
  };
  return (
    <div className="settings-row">
      <div>
        <div style={{ fontWeight: 600 }}>Dark Mode</div>
        <p className="settings-help">Switch between light and dark themes</p>
      </div>
      <div role="radiogroup" aria-label="Dark Mode" style={{ display: 'flex' }}>
        <button
          type="button"
          role="radio"
          aria-checked={dark}
          className={dark ? 'btn-primary' : 'btn-secondary'}
          onClick={() => choose(true)}
        >
          On
        </button>
        <button
          type="button"
          role="radio"
          aria-checked={!dark}
          className={!dark ? 'btn-primary' : 'btn-secondary'}
          onClick={() => choose(false)}
        >
          Off
        </button>
      </div>
    </div>
  );
}
