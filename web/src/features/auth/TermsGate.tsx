import { useCallback, useEffect, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { adoptBackendConfig, PRODUCT_NAME } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { CheckIcon } from '../../shared/ui/icons';
import { hasAcceptedTerms, recordTermsAccepted } from './termsAccepted';
import { buildAcceptance, postAcceptance, storePending } from './termsAcceptance';
import {
  accountRoleOf,
  AGREE_LABEL,
  CONSENT_TEXT,
  RESPONSIBILITY_POINTS,
  TERMS_VERSION,
  termsDocuments,
  termsSections,
} from './termsContent';

/** True once the body has been scrolled to its end, or when it has nothing to scroll. */
export function hasReadToEnd(el: { scrollTop: number; clientHeight: number; scrollHeight: number }): boolean {
  return el.scrollTop + el.clientHeight >= el.scrollHeight - 24 || el.scrollHeight <= el.clientHeight + 4;
}

export function TermsGate() {
  const { user, accessToken, logout } = useAuth();
  const [acceptedNow, setAcceptedNow] = useState<string | null>(null);
  const [checked, setChecked] = useState(false);
  const [read, setRead] = useState(false);
  const [saving, setSaving] = useState(false);
  const bodyRef = useRef<HTMLDivElement>(null);
  const cardRef = useRef<HTMLDivElement>(null);
  const open = !!user && acceptedNow !== user.id && !hasAcceptedTerms(user.id, TERMS_VERSION);
  const role = accountRoleOf(
    user?.team_role ?? (user?.user_metadata as { team_role?: unknown } | undefined)?.team_role,
  );

  const test = useCallback(() => {
    const el = bodyRef.current;
    if (el && hasReadToEnd(el)) setRead(true);
  }, []);

  useEffect(() => {
    if (!open) return;
    cardRef.current?.focus();
    test();
    const late = setTimeout(test, 250);
    window.addEventListener('resize', test);
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver === 'function' && bodyRef.current) {
      observer = new ResizeObserver(test);
      observer.observe(bodyRef.current);
    }
    return () => {
      clearTimeout(late);
      window.removeEventListener('resize', test);
      observer?.disconnect();
    };
  }, [open, test]);

  if (!open) return null;

  const accept = async () => {
    if (!user) return;
    setSaving(true);
    recordTermsAccepted(user.id, TERMS_VERSION);
    const acceptance = await buildAcceptance(
      user.id,
      typeof user.email === 'string' ? user.email : null,
      role,
      new Date(),
    );
    try {
      let anonKey: string | undefined;
      try {
        const config = await ipc_api.getConfig();
        adoptBackendConfig(config);
        anonKey = config.supabaseAnonKey || undefined;
      } catch {
        anonKey = undefined;
      }
      if (accessToken && anonKey) {
        const outcome = await postAcceptance(acceptance, accessToken, anonKey);
        if (!outcome.ok) storePending(acceptance);
      } else {
        storePending(acceptance);
      }
    } catch {
      storePending(acceptance);
    }
    eventLogger.log('terms.accepted', 'session', TERMS_VERSION, { version: TERMS_VERSION });
    setSaving(false);
    setAcceptedNow(user.id);
  };

  const canAgree = checked && read && !saving;
  return (
    <div className="gate-backdrop" style={{ zIndex: 2147482000 }}>
      <div
        ref={cardRef}
        className="gate-card"
        role="dialog"
        aria-modal="true"
        aria-labelledby="terms-title"
        tabIndex={-1}
      >
        <div className="gate-header">
          <div style={{ fontWeight: 800, color: '#2532d6' }}>{PRODUCT_NAME}</div>
          <h2 id="terms-title">A quick read before your first post</h2>
          <p>
            Just so we're on the same page — the ground rules any good agent already works by, plus the
            standard terms. Nothing unusual here; we've kept it plain, and the full version is below for your
            records.
          </p>
        </div>
        <div ref={bodyRef} className="gate-body" onScroll={test} data-testid="terms-body">
          <h3>Summary — the short version</h3>
          {RESPONSIBILITY_POINTS.map((p) => (
            <div key={p.title} style={{ display: 'flex', gap: 10, marginBottom: 10 }}>
              <span style={{ color: '#22c55e', flex: 'none' }}>
                <CheckIcon />
              </span>
              <div>
                <strong>{p.title}</strong> {p.body}
              </div>
            </div>
          ))}
          <h3>The full terms you're accepting</h3>
          <p>
            The complete version, for your records — this is the standard agreement for professional software
            like this.
          </p>
          {termsSections(role).map((s) => (
            <section key={s.heading}>
              <h4 style={{ marginBottom: 4 }}>{s.heading}</h4>
              {s.paragraphs.map((p) => (
                <p key={p} style={{ marginTop: 4 }}>
                  {p}
                </p>
              ))}
              {s.bullets ? (
                <ul>
                  {s.bullets.map((b) => (
                    <li key={b}>{b}</li>
                  ))}
                </ul>
              ) : null}
            </section>
          ))}
          <div style={{ border: '1px solid #d8d6d0', borderRadius: 10, padding: 12, marginTop: 16 }}>
            Read the full, canonical documents:
            <div className="doc-links">
              {termsDocuments().map((d) => (
                <button
                  key={d.label}
                  type="button"
                  aria-label={`${d.label} (opens in your browser)`}
                  onClick={() => void openInBrowser(d.url)}
                >
                  {d.label} ↗
                </button>
              ))}
            </div>
          </div>
        </div>
        <div className="gate-footer">
          {!read ? (
            <div aria-live="polite" style={{ fontSize: 13, color: '#6b6b73' }}>
              Scroll to the end to continue.
            </div>
          ) : null}
          <label>
            <input type="checkbox" checked={checked} onChange={(e) => setChecked(e.target.checked)} />
            <span>{CONSENT_TEXT}</span>
          </label>
          <button
            type="button"
            className="agree-button"
            disabled={!canAgree}
            style={{ background: canAgree ? '#4f46e5' : '#c7c9d9' }}
            onClick={() => void accept()}
          >
            {saving ? 'Saving…' : AGREE_LABEL}
          </button>
          <button
            type="button"
            className="link"
            style={{ color: '#6b6b73', fontSize: 13 }}
            onClick={() => void logout()}
          >
            I don't agree — log out
          </button>
        </div>
      </div>
    </div>
  );
}
