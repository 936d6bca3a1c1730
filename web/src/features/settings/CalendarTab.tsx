import { useEffect, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { getBackendProjectUrl } from '../../shared/config/settings';
import type { BackendConfigAnswer } from '../../shared/ipc/api';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { errorText } from '../../shared/lib/errors';
import { readAgentProfile, saveAgentProfile, type AgentProfile } from '../../shared/profile/agentProfile';
import { DOM_SIGNALS } from '../../shared/stores/storedKeys';
import { bookingUrlProblem, testBooking, webhookUrl } from './settingsData';

export const COPIED_MS = 1_800;
export const SUCCESS_PAUSE_MS = 1_200;
const CALCOM_WEBHOOKS_PAGE = 'https://app.cal.com/settings/developer/webhooks';
const CALENDLY_WEBHOOKS_PAGE = 'https://calendly.com/integrations/webhooks';

type Provider = 'calcom' | 'calendly' | 'manual';
const PROVIDERS: { id: Provider; label: string; note: string }[] = [
  { id: 'calcom', label: 'Cal.com', note: 'Free tier supports webhooks. Recommended.' },
  { id: 'calendly', label: 'Calendly', note: 'Webhooks need Standard ($12/mo).' },
  { id: 'manual', label: 'Manual', note: 'No calendar sync — Pipeline only.' },
];

type TestState =
  | { state: 'idle' }
  | { state: 'sending' }
  | { state: 'success' }
  | { state: 'failed'; detail: string | null };

function providerOf(profile: AgentProfile): Provider {
  const p = profile.calendarProvider;
  return p === 'calendly' || p === 'manual' ? p : 'calcom';
}

function CopyField({ value }: { value: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  return (
    <div style={{ display: 'flex', gap: 8 }}>
      <input className="input" readOnly value={value} style={{ flex: 1 }} aria-label="Webhook URL" />
      <button
        type="button"
        className="btn-secondary"
        onClick={() => {
          void navigator.clipboard
            ?.writeText(value)
            .then(() => {
              setCopied(true);
              if (timer.current) clearTimeout(timer.current);
              timer.current = setTimeout(() => setCopied(false), COPIED_MS);
            })
            .catch(() => undefined);
        }}
      >
        {copied ? '✓ Copied' : 'Copy'}
      </button>
    </div>
  );
}

export function CalendarTab({ config }: { config: BackendConfigAnswer }) {
  const { user } = useAuth();
  const [profile, setProfile] = useState<AgentProfile>(readAgentProfile);
  const [url, setUrl] = useState(profile.bookingUrl ?? '');
  const [test, setTest] = useState<TestState>({ state: 'idle' });
  const provider = providerOf(profile);
  const base = config.supabaseUrl || getBackendProjectUrl();

  useEffect(() => {
    const reread = () => setProfile(readAgentProfile());
    window.addEventListener(DOM_SIGNALS.agentProfileUpdated, reread);
    return () => window.removeEventListener(DOM_SIGNALS.agentProfileUpdated, reread);
  }, []);

  const save = (patch: AgentProfile) => {
    const next = { ...readAgentProfile(), ...patch };
    setProfile(saveAgentProfile(next));
  };

  const problem = bookingUrlProblem(url);
  const valid = url.trim() !== '' && problem === null;

  const runTest = async () => {
    if (!user) return;
    setTest({ state: 'sending' });
    try {
      const response = await fetch(webhookUrl(base, 'calcom', user.id), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(testBooking({ now: Date.now(), userId: user.id, email: user.email })),
      });
      if (!response.ok) {
        const body = await response.text().catch(() => '');
        setTest({
          state: 'failed',
          detail: `Webhook responded HTTP ${response.status}. ${body.slice(0, 100)}`,
        });
        return;
      }
      await new Promise((ok) => setTimeout(ok, SUCCESS_PAUSE_MS));
      setTest({ state: 'success' });
    } catch (e) {
      setTest({ state: 'failed', detail: errorText(e) || "Couldn't reach the webhook endpoint" });
    }
  };

  return (
    <>
      <p style={{ margin: 0 }}>
        Buyer bookings on your tour-card QR pages auto-sync to your phone via your calendar AND land in your
        Pipeline tab as new leads. Pick a provider below.
      </p>
      <section className="settings-section">
        <h3>Provider</h3>
        <div style={{ display: 'grid', gridTemplateColumns: 'repeat(3, 1fr)', gap: 8 }}>
          {PROVIDERS.map((p) => (
            <button
              key={p.id}
              type="button"
              aria-pressed={p.id === provider}
              className={p.id === provider ? 'btn-primary' : 'btn-secondary'}
              onClick={() => save({ calendarProvider: p.id })}
              style={{ textAlign: 'left', display: 'grid', gap: 2 }}
            >
              <strong>{p.label}</strong>
              <span style={{ fontSize: 12 }}>{p.note}</span>
            </button>
          ))}
        </div>
      </section>

      {provider !== 'manual' ? (
        <section className="settings-section">
          <label className="settings-field">
            <span>{provider === 'calcom' ? 'Your Cal.com event-type URL' : 'Your Calendly event URL'}</span>
            <input
              aria-label="Booking URL"
              value={url}
              onChange={(e) => {
                const value = e.target.value;
                setUrl(value);
                save({ bookingUrl: value, calComEventUrl: value, calendarProvider: provider });
              }}
            />
            {problem ? (
              <span className="settings-error" role="alert">
                {problem}
              </span>
            ) : (
              <span className="settings-help">
                Buyers click this when they pick a slot on your /t/&#123;code&#125; tour page.
              </span>
            )}
          </label>
          {valid ? (
            <div>
              <strong>Connection status</strong>
              <div className="settings-ok">
                ● Provider URL set. Webhook payloads will be accepted automatically.
              </div>
            </div>
          ) : null}
        </section>
      ) : null}

      {provider === 'calcom' ? (
        <section className="settings-section">
          <h3>Webhook URL (paste this into Cal.com)</h3>
          <CopyField value={webhookUrl(base, 'calcom', user?.id)} />
          <ol style={{ margin: 0, paddingLeft: 0, listStyle: 'none', display: 'grid', gap: 4 }}>
            <li>
              1.{' '}
              <button
                type="button"
                className="link-button"
                onClick={() => void openInBrowser(CALCOM_WEBHOOKS_PAGE)}
              >
                Open Cal.com → Settings → Developer → Webhooks
              </button>
            </li>
            <li>2. Click "New webhook" → paste the URL above</li>
            <li>3. Subscribe to BOOKING_CREATED, BOOKING_CANCELLED, BOOKING_RESCHEDULED</li>
            <li>4. Save. The webhook fires on every booking and appointments land in your Pipeline.</li>
            <li>
              5. Click "Test webhook" below to confirm it's wired up — fires a fake booking to verify your
              Pipeline receives it.
            </li>
          </ol>
          {user ? (
            <div style={{ display: 'grid', gap: 6 }}>
              <button
                type="button"
                className="btn-secondary"
                style={{ justifySelf: 'start' }}
                disabled={test.state === 'sending'}
                onClick={() => void runTest()}
              >
                {test.state === 'sending' ? 'Sending test booking…' : 'Test webhook'}
              </button>
              {test.state === 'success' ? (
                <div className="settings-ok" role="status">
                  ✓ Webhook reachable. Check your Pipeline for the test booking.
                </div>
              ) : null}
              {test.state === 'failed' ? (
                <div className="settings-error" role="alert">
                  Couldn't reach the webhook.{' '}
                  {test.detail
                    ? `(${test.detail})`
                    : 'Double-check the URL in Cal.com matches the one above.'}
                </div>
              ) : null}
            </div>
          ) : null}
          {profile.calendarLastBookingAt ? (
            <div className="settings-ok">
              ✓ Last booking received {new Date(profile.calendarLastBookingAt).toLocaleString('en-US')}
            </div>
          ) : null}
        </section>
      ) : null}

      {provider === 'calendly' ? (
        <section className="settings-section">
          <h3>Calendly webhooks</h3>
          <p className="settings-help">
            Calendly Standard tier ($12/mo) required for webhooks. Add this URL in your Calendly dashboard:
          </p>
          <CopyField value={webhookUrl(base, 'calendly', user?.id)} />
          <ol style={{ margin: 0, paddingLeft: 0, listStyle: 'none', display: 'grid', gap: 4 }}>
            <li>
              1.{' '}
              <button
                type="button"
                className="link-button"
                onClick={() => void openInBrowser(CALENDLY_WEBHOOKS_PAGE)}
              >
                Open Calendly → Integrations → Webhooks
              </button>
            </li>
            <li>2. Click "Create webhook" → paste the URL above</li>
            <li>3. Subscribe to invitee.created and invitee.canceled</li>
            <li>4. Save. Calendly Standard ($12/mo) tier is required.</li>
          </ol>
        </section>
      ) : null}

      {provider === 'manual' ? (
        <section className="settings-section">
          <h3>Manual mode</h3>
          <p style={{ margin: 0 }}>
            Buyer bookings still land in your Pipeline tab and trigger a native notification. You book the
            actual showing the old-fashioned way after your qualifying call.
          </p>
          <ul style={{ margin: 0, paddingLeft: 0, listStyle: 'none' }}>
            <li>✓ Pipeline tab collects every booking from your QR tour pages</li>
            <li>✓ Native macOS notification fires the moment a buyer books</li>
            <li>✓ No external calendar sync — appointments stay in Tressival only</li>
          </ul>
        </section>
      ) : null}
    </>
  );
}
