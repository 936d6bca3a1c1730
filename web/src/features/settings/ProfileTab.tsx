import { useEffect, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import type { BackendConfigAnswer } from '../../shared/ipc/api';
import { errorText } from '../../shared/lib/errors';
import {
  disableOverride,
  enableOverride,
  OVERRIDE_PHRASE,
  readOverride,
  type CrossBrokerageOverride,
} from '../../shared/permissions/crossBrokerageOverride';
import { readAgentProfile, saveAgentProfile, type AgentProfile } from '../../shared/profile/agentProfile';
import { pushAgentProfile, uploadHeadshot } from '../../shared/profile/agentProfileRemote';
import { DOM_SIGNALS } from '../../shared/stores/storedKeys';
import { Modal } from '../../shared/ui/Modal';
import { useSavedFlash } from './useSavedFlash';
import { ATTRIBUTION_CHOICES, previewLine, US_STATES, type ComplianceForm } from './settingsData';

export const PROFILE_SAVED_MS = 1_500;
export const PUSH_DELAY_MS = 800;

type Field = keyof AgentProfile;

export function Switch({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  return (
    <label className="settings-row">
      <span style={{ fontWeight: 600 }}>{label}</span>
      <input
        type="checkbox"
        role="switch"
        className="settings-switch"
        aria-label={label}
        checked={checked}
        onChange={(e) => onChange(e.target.checked)}
      />
    </label>
  );
}

/** The profile form's edits: local at once, to the backend 800 ms after the last one. */
function useProfileDraft(config: BackendConfigAnswer) {
  const { user, accessToken } = useAuth();
  const [draft, setDraft] = useState<AgentProfile>(readAgentProfile);
  const [savedShown, flash] = useSavedFlash(PROFILE_SAVED_MS);
  const selfSave = useRef(false);
  const pushTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef({ user, accessToken, config });
  latest.current = { user, accessToken, config };

  useEffect(() => {
    const reread = () => {
      if (!selfSave.current) setDraft(readAgentProfile());
    };
    window.addEventListener(DOM_SIGNALS.agentProfileUpdated, reread);
    return () => {
      window.removeEventListener(DOM_SIGNALS.agentProfileUpdated, reread);
      if (pushTimer.current) clearTimeout(pushTimer.current);
    };
  }, []);

  const update = (patch: AgentProfile) => {
    const next = { ...draft, ...patch };
    setDraft(next);
    let saved: AgentProfile;
    selfSave.current = true;
    try {
      saved = saveAgentProfile(next);
    } finally {
      selfSave.current = false;
    }
    flash();
    if (pushTimer.current) clearTimeout(pushTimer.current);
    pushTimer.current = setTimeout(() => {
      const { user: u, accessToken: token, config: c } = latest.current;
      if (!u || !token || !c.supabaseAnonKey) return;
      void pushAgentProfile(saved, u.id, token, c.supabaseAnonKey, u.email);
    }, PUSH_DELAY_MS);
  };
  return { draft, update, savedShown };
}

const PROFILE_FIELDS: { field: Field; title: string; help: (p: AgentProfile) => string }[] = [
  { field: 'firstName', title: 'First Name', help: () => 'Used as the sign-off on every smart reply.' },
  {
    field: 'lastName',
    title: 'Last Name',
    help: () => 'Combined with first name on permission-request emails to listing agents.',
  },
  { field: 'brokerage', title: 'Brokerage', help: () => 'Used in cross-brokerage compliance disclosures.' },
  {
    field: 'city',
    title: 'City',
    help: (p) =>
      `The city you work in. Surfaces in cross-brokerage permission emails ("I'm an agent based in ${p.city?.trim() || '<city>'} and have a buyer for your listing.")`,
  },
  {
    field: 'email',
    title: 'Email (for outbound)',
    help: () =>
      'Reply-to address on permission emails sent to listing agents. Defaults to your account email if blank.',
  },
  {
    field: 'licenseNumber',
    title: 'License # (required)',
    help: () =>
      "Required by AZ Department of Real Estate advertising rules — every Marketplace post must include your license number. Appended to permission-request emails as proof you're a licensed agent.",
  },
  {
    field: 'brokerageLicense',
    title: 'Brokerage License #',
    help: () =>
      "Your brokerage's license number. Appears on every Marketplace post's compliance footer alongside your own license.",
  },
  {
    field: 'bookingUrl',
    title: 'Booking Link (Calendly / Cal.com / Acuity)',
    help: () =>
      'Inject into smart replies as {agent_booking_url}. Pivots warm DMs directly to a scheduled showing slot — no back-and-forth on times.',
  },
  {
    field: 'phone',
    title: 'Phone (optional)',
    help: () =>
      "We deliberately don't auto-inject this into Marketplace DMs — buyers should stay in Messenger so you get notified. Surfaces only in ROZ Odudi replies and permission-request emails sent to listing agents.",
  },
];

function Headshot({
  draft,
  update,
  config,
}: {
  draft: AgentProfile;
  update: (p: AgentProfile) => void;
  config: BackendConfigAnswer;
}) {
  const { user, accessToken } = useAuth();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const choose = async (file: File | undefined) => {
    if (!file || !user || !accessToken) return;
    setError(null);
    setBusy(true);
    try {
      if (!config.supabaseAnonKey) throw new Error('Supabase config unavailable');
      const url = await uploadHeadshot(file, user.id, accessToken, config.supabaseAnonKey);
      update({ headshotUrl: url });
    } catch (e) {
      setError(errorText(e) || 'Upload failed');
    } finally {
      setBusy(false);
      if (input.current) input.current.value = '';
    }
  };

  return (
    <div className="settings-section">
      <span style={{ fontWeight: 600, fontSize: 13 }}>Headshot</span>
      <div style={{ display: 'flex', gap: 16, alignItems: 'center' }}>
        <div className="settings-avatar" data-testid="headshot">
          {draft.headshotUrl ? (
            <img src={draft.headshotUrl} alt="Headshot" />
          ) : (
            (draft.firstName?.[0] ?? '?').toUpperCase()
          )}
        </div>
        <label className="btn-secondary" style={{ cursor: 'pointer' }}>
          {busy ? 'Uploading…' : draft.headshotUrl ? 'Replace photo' : 'Upload photo'}
          <input
            ref={input}
            type="file"
            accept="image/jpeg,image/png,image/webp"
            hidden
            disabled={busy}
            onChange={(e) => void choose(e.target.files?.[0])}
          />
        </label>
        {draft.headshotUrl ? (
          <button type="button" className="btn-secondary" onClick={() => update({ headshotUrl: '' })}>
            Remove
          </button>
        ) : null}
      </div>
      <p className="settings-help">
        Square photo recommended. JPG/PNG/WEBP, max 3MB. Used on your ROZ Odudi replies and as the avatar on
        permission-request emails sent to listing agents.
      </p>
      {error ? (
        <div role="alert" className="settings-error">
          {error}
        </div>
      ) : null}
    </div>
  );
}

function OverrideSection({ setChildOpen }: { setChildOpen: (open: boolean) => void }) {
  const { user } = useAuth();
  const [override, setOverride] = useState<CrossBrokerageOverride>(readOverride);
  const [asking, setAsking] = useState(false);
  const [typed, setTyped] = useState('');
  const [problem, setProblem] = useState<string | null>(null);

  const ask = (open: boolean) => {
    setAsking(open);
    setChildOpen(open);
    setTyped('');
    setProblem(null);
  };

  const confirm = () => {
    if (typed.trim() !== OVERRIDE_PHRASE) {
      setProblem(`Type exactly: ${OVERRIDE_PHRASE}`);
      return;
    }
    if (!user) {
      setProblem('Not signed in.');
      return;
    }
    try {
      setOverride(enableOverride(user.id));
      ask(false);
    } catch (e) {
      setProblem(errorText(e));
    }
  };

  return (
    <div className="settings-section" data-testid="override-section">
      <div className="settings-row">
        <span style={{ fontWeight: 600 }}>
          Cross-Brokerage Override{' '}
          {override.enabled ? <span className="badge badge-warning">ACTIVE</span> : null}
        </span>
        <input
          type="checkbox"
          role="switch"
          className="settings-switch"
          aria-label="Cross-Brokerage Override"
          checked={override.enabled}
          onChange={(e) => {
            if (e.target.checked) ask(true);
            else {
              try {
                setOverride(disableOverride());
              } catch {
                setOverride({ enabled: false });
              }
            }
          }}
        />
      </div>
      <p className="settings-help">
        {override.enabled
          ? 'Override is ON. Campaign Mode will skip the per-listing permission check. You take full responsibility for the underlying paper-trail.'
          : 'Off by default. Turn on only if you manage your permission paper-trail outside the app (signed agreements you keep in a folder, broker-level blanket grants, etc).'}
      </p>
      <Modal
        isOpen={asking}
        onClose={() => ask(false)}
        title="Enable permission override"
        size="sm"
        footer={
          <>
            <button type="button" className="btn-secondary" onClick={() => ask(false)}>
              Cancel
            </button>
            <button
              type="button"
              className="btn-danger"
              disabled={typed.trim() !== OVERRIDE_PHRASE}
              onClick={confirm}
            >
              Enable override
            </button>
          </>
        }
      >
        <p style={{ marginTop: 0 }}>By enabling this, you acknowledge that:</p>
        <ul>
          <li>You have written permission to market every listing you post.</li>
          <li>You take personal responsibility for AZRE and Facebook Marketplace compliance.</li>
          <li>Tressival is not liable for any violations while this override is active.</li>
          <li>Your acknowledgment is timestamped and stored locally as a paper trail.</li>
        </ul>
        <p>
          Type exactly: <code>{OVERRIDE_PHRASE}</code>
        </p>
        <input
          className="input"
          style={{ width: '100%' }}
          aria-label="Confirmation phrase"
          placeholder={OVERRIDE_PHRASE}
          value={typed}
          onChange={(e) => setTyped(e.target.value)}
        />
        {problem ? (
          <div role="alert" className="settings-error">
            {problem}
          </div>
        ) : null}
      </Modal>
    </div>
  );
}

export function ProfileTab({
  config,
  compliance,
  onCompliance,
  setChildOpen,
}: {
  config: BackendConfigAnswer;
  compliance: ComplianceForm;
  onCompliance: (next: ComplianceForm) => void;
  setChildOpen: (open: boolean) => void;
  onSaved: () => void;
}) {
  const { user } = useAuth();
  const { draft, update, savedShown } = useProfileDraft(config);
  const set = (patch: Partial<ComplianceForm>) => onCompliance({ ...compliance, ...patch });

  return (
    <>
      <section className="settings-section" aria-labelledby="your-profile">
        <h3 id="your-profile">Your Profile</h3>
        <p className="settings-help">
          Fill these in once. They auto-inject into every smart reply, listing copy signature, and follow-up
          template — no more typing your name and brokerage 50 times a day.
        </p>
        <div className="settings-grid">
          {PROFILE_FIELDS.map(({ field, title, help }) => (
            <label key={field} className="settings-field">
              <span>{title}</span>
              <input
                aria-label={title}
                className={field === 'licenseNumber' && !draft.licenseNumber?.trim() ? 'missing' : undefined}
                value={draft[field] ?? ''}
                placeholder={field === 'email' ? (user?.email ?? '') : undefined}
                onChange={(e) => update({ [field]: e.target.value })}
              />
              <span className="settings-help">{help(draft)}</span>
            </label>
          ))}
        </div>
        <Headshot draft={draft} update={update} config={config} />
        {savedShown ? <div className="settings-saved">✓ Saved</div> : null}
      </section>

      <section className="settings-section" aria-labelledby="compliance-branding">
        <h3 id="compliance-branding">Compliance &amp; Branding</h3>
        <Switch
          label="Compliance Footer"
          checked={compliance.complianceFooterEnabled}
          onChange={(on) => set({ complianceFooterEnabled: on })}
        />
        {!compliance.complianceFooterEnabled ? (
          <p className="settings-error">
            Turning off the compliance footer removes legally required disclosures from every post.
          </p>
        ) : null}
        <label className="settings-field">
          <span>State</span>
          <select value={compliance.state} onChange={(e) => set({ state: e.target.value })}>
            {US_STATES.map((s) => (
              <option key={s} value={s}>
                {s}
              </option>
            ))}
          </select>
          <span className="settings-help">
            Your name, brokerage, and license numbers come from the fields above and appear on every post's
            footer.
          </span>
        </label>
        <Switch
          label="REALTOR Designation"
          checked={compliance.realtorDesignation}
          onChange={(on) => set({ realtorDesignation: on })}
        />
        <Switch
          label="Equal Housing Opportunity"
          checked={compliance.equalHousing}
          onChange={(on) => set({ equalHousing: on })}
        />
        <Switch
          label="Listing Courtesy"
          checked={compliance.listingCourtesy}
          onChange={(on) => set({ listingCourtesy: on })}
        />
        {compliance.listingCourtesy ? (
          <fieldset className="settings-section" style={{ border: 0, padding: 0, margin: 0 }}>
            <legend style={{ fontWeight: 600 }}>Attribution wording</legend>
            <p className="settings-help">
              How the brokerage line reads. Every preset discloses the listing brokerage and that you're
              marketing on their behalf.
            </p>
            {ATTRIBUTION_CHOICES.map((c) => (
              <label key={c.id} style={{ display: 'flex', gap: 8 }}>
                <input
                  type="radio"
                  name="attribution"
                  value={c.id}
                  checked={compliance.attributionStyle === c.id}
                  onChange={() => set({ attributionStyle: c.id })}
                />
                <span>{c.label}</span>
              </label>
            ))}
            {compliance.attributionStyle === 'custom' ? (
              <>
                <textarea
                  aria-label="Custom attribution"
                  rows={3}
                  placeholder="Marketed by {agent}, listing courtesy of {brokerage}"
                  value={compliance.customAttribution}
                  onChange={(e) => set({ customAttribution: e.target.value })}
                />
                <p className="settings-help">
                  Placeholders: <code>{'{agent}'}</code> (your name), <code>{'{brokerage}'}</code> (the
                  listing's brokerage), <code>{'{agent_brokerage}'}</code> (your brokerage). Your text
                  replaces the "Marketed by / Listing courtesy of" lines.
                </p>
                <p className="settings-error">
                  ⚠️ Custom wording is your responsibility — it must still name the listing brokerage and
                  disclose that you're marketing on their behalf.
                </p>
              </>
            ) : null}
            <p data-testid="attribution-preview" style={{ margin: 0 }}>
              <strong>Preview: </strong>
              {previewLine(compliance.attributionStyle, compliance.customAttribution, draft)}
            </p>
          </fieldset>
        ) : null}
        <OverrideSection setChildOpen={setChildOpen} />
        <Switch
          label="QR Tour Card (beta)"
          checked={compliance.qrCardEnabled}
          onChange={(on) => set({ qrCardEnabled: on })}
        />
        <p className="settings-help">
          Adds a card as the last photo of every Marketplace post, with a QR code and a short link to your own
          tour-booking page (/t/&#123;code&#125;, one code per post). Buyers who book land in your Pipeline.
          Needs your name and brokerage in Your Profile.
          <strong> Note:</strong> QR codes in Marketplace photos sit at the edge of FB's policy. Start with
          one or two listings before enabling site-wide.
        </p>
      </section>
    </>
  );
}
