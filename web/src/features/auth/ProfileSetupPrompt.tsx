import { useEffect, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { PRODUCT_NAME } from '../../shared/config/settings';
import { readAgentProfile, type AgentProfile } from '../../shared/profile/agentProfile';
import { DOM_SIGNALS, dispatchSignal } from '../../shared/stores/storedKeys';
import { CheckIcon, CircleIcon } from '../../shared/ui/icons';

export const PROFILE_FIELDS = [
  { key: 'name', label: 'Your name' },
  { key: 'license', label: 'Your license number' },
  { key: 'brokerage', label: 'Your brokerage name' },
  { key: 'brokerageLicense', label: 'Your brokerage license number' },
] as const;

export type ProfileFieldKey = (typeof PROFILE_FIELDS)[number]['key'];

const filled = (v: string | undefined) => (v ?? '').trim() !== '';

/** The compliance-footer fields that the agent profile still lacks, in display order. */
export function missingProfileFields(profile: AgentProfile): ProfileFieldKey[] {
  const name =
    `${profile.firstName ?? ''} ${profile.lastName ?? ''}`.trim() || (profile.displayName ?? '').trim();
  const present: Record<ProfileFieldKey, boolean> = {
    name: name !== '',
    license: filled(profile.licenseNumber),
    brokerage: filled(profile.brokerage),
    brokerageLicense: filled(profile.brokerageLicense),
  };
  return PROFILE_FIELDS.filter((f) => !present[f.key]).map((f) => f.key);
}

// Put aside until the page loads again, across sign-outs.
let putAsideThisLoad = false;

export function resetProfilePromptForTests(): void {
  putAsideThisLoad = false;
}

export function ProfileSetupPrompt() {
  const { user } = useAuth();
  const [putAside, setPutAside] = useState(putAsideThisLoad);
  const [missing, setMissing] = useState<ProfileFieldKey[]>(() => missingProfileFields(readAgentProfile()));

  useEffect(() => {
    const recompute = () => setMissing(missingProfileFields(readAgentProfile()));
    recompute();
    const events = [DOM_SIGNALS.agentProfileUpdated, DOM_SIGNALS.complianceUpdated, 'focus'];
    for (const e of events) window.addEventListener(e, recompute);
    return () => {
      for (const e of events) window.removeEventListener(e, recompute);
    };
  }, []);

  const putAsideForThisLoad = () => {
    putAsideThisLoad = true;
    setPutAside(true);
  };

  if (!user || putAside || missing.length === 0) return null;

  return (
    <div className="gate-backdrop" style={{ zIndex: 2147481000, background: 'rgb(10 10 14 / 80%)' }}>
      <div
        className="gate-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="profile-prompt-title"
        style={{ maxWidth: 520 }}
      >
        <div className="gate-header">
          <div style={{ fontWeight: 800, color: '#2532d6' }}>{PRODUCT_NAME}</div>
          <h2 id="profile-prompt-title">One quick setup step before you post</h2>
          <p>
            Every post carries a compliance footer with your details. Add these in
            <strong> Settings → Your Profile</strong> so your listings are properly attributed and disclosed:
          </p>
          <ul className="profile-fields">
            {PROFILE_FIELDS.map((f) => {
              const isMissing = missing.includes(f.key);
              return (
                <li key={f.key} className={isMissing ? 'missing' : 'filled'}>
                  {isMissing ? <CircleIcon color="#6b6b73" /> : <CheckIcon color="#22c55e" />}
                  <span>{f.label}</span>
                </li>
              );
            })}
          </ul>
        </div>
        <div className="gate-footer" style={{ flexDirection: 'row', justifyContent: 'flex-end' }}>
          <button type="button" className="btn-secondary" onClick={putAsideForThisLoad}>
            I'll do this later
          </button>
          <button
            type="button"
            className="btn-primary"
            onClick={() => {
              putAsideForThisLoad();
              dispatchSignal(DOM_SIGNALS.openSettings, { tab: 'profile' });
            }}
          >
            Open Settings
          </button>
        </div>
      </div>
    </div>
  );
}
