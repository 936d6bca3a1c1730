import { useEffect, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { ipc_api } from '../../shared/ipc/api';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { Modal } from '../../shared/ui/Modal';
import {
  buildDiagnostics,
  buildFeedbackParams,
  FEEDBACK_TYPES,
  MESSAGE_LIMIT,
  MESSAGE_WARN_AT,
  readRecentError,
  type FeedbackType,
} from './feedbackRecord';

const FALLBACK_ERROR = 'Something went wrong sending your feedback. Please try again.';

function failureMessage(error: unknown): string {
  let text = '';
  if (error instanceof Error) text = error.message;
  else if (error !== null && error !== undefined) text = String(error);
  return text.trim() === '' ? FALLBACK_ERROR : text;
}

export function FeedbackModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const { accessToken, withAuthRetry } = useAuth();
  const [type, setType] = useState<FeedbackType>('bug');
  const [message, setMessage] = useState('');
  const [includeDiagnostics, setIncludeDiagnostics] = useState(true);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    setType('bug');
    setMessage('');
    setIncludeDiagnostics(true);
    setSending(false);
    setSent(false);
    setError(null);
  }, [isOpen]);

  const chosen = FEEDBACK_TYPES.find((t) => t.id === type) ?? FEEDBACK_TYPES[0];
  const trimmed = message.trim();

  const send = async () => {
    if (!accessToken) {
      setError('You need to be signed in to send feedback.');
      return;
    }
    if (trimmed === '') return;
    if (message.length > MESSAGE_LIMIT) {
      setError(`Message is too long (limit ${MESSAGE_LIMIT} chars).`);
      return;
    }
    setSending(true);
    setError(null);
    try {
      const platform = navigator.platform || '';
      await withAuthRetry((token) =>
        ipc_api.submitFeedback(
          buildFeedbackParams({
            accessToken: token,
            type,
            message,
            includeDiagnostics,
            platform,
            diagnostics: () =>
              buildDiagnostics({
                platform,
                userAgent: navigator.userAgent,
                path: window.location.pathname,
                language: navigator.language,
                recentError: readRecentError(),
              }),
          }),
        ),
      );
      setSent(true);
      setMessage('');
    } catch (err) {
      console.error('[feedback] submit failed:', err);
      eventLogger.captureError('feedback.submit', err, { type, has_diagnostics: includeDiagnostics });
      setError(failureMessage(err));
    } finally {
      setSending(false);
    }
  };

  return (
    <Modal isOpen={isOpen} onClose={onClose} title="Send feedback" size="md">
      {sent ? (
        <div className="feedback-sent" style={{ textAlign: 'center', padding: '16px 0' }}>
          <div aria-hidden style={{ fontSize: 40, color: 'var(--success)' }}>
            ✓
          </div>
          <p style={{ fontWeight: 600 }}>Got it. I read every email.</p>
          <p style={{ color: 'var(--text-secondary)' }}>— Thanks for helping make Tressival better.</p>
          <button type="button" className="btn-primary" onClick={onClose}>
            Close
          </button>
        </div>
      ) : (
        <div className="feedback-form" style={{ display: 'grid', gap: 12 }}>
          <p style={{ margin: 0 }}>
            Found a bug? Got an idea? Just want to say hi? Tell me here — it goes straight to my inbox.
          </p>
          <div>
            <div className="field-label">Type</div>
            <div role="radiogroup" style={{ display: 'grid', gridTemplateColumns: '1fr 1fr', gap: 8 }}>
              {FEEDBACK_TYPES.map((t) => (
                <button
                  key={t.id}
                  type="button"
                  role="radio"
                  aria-checked={t.id === type}
                  onClick={() => setType(t.id)}
                  style={{
                    textAlign: 'left',
                    padding: 10,
                    borderRadius: 8,
                    border: `1px solid ${t.id === type ? 'var(--primary)' : 'var(--border)'}`,
                    background: t.id === type ? 'var(--primary-light)' : 'transparent',
                  }}
                >
                  <div style={{ fontWeight: 600 }}>{t.label}</div>
                  <div style={{ fontSize: 12, color: 'var(--text-secondary)' }}>{t.hint}</div>
                </button>
              ))}
            </div>
          </div>
          <label style={{ display: 'grid', gap: 4 }}>
            <span className="field-label">Message</span>
            <textarea
              rows={6}
              value={message}
              placeholder={chosen.placeholder}
              onChange={(e) => setMessage(e.target.value.slice(0, MESSAGE_LIMIT))}
            />
          </label>
          <div
            data-testid="feedback-counter"
            style={{
              fontSize: 12,
              textAlign: 'right',
              color: message.length >= MESSAGE_WARN_AT ? 'var(--danger)' : 'var(--text-secondary)',
            }}
          >
            {message.length}/{MESSAGE_LIMIT}
          </div>
          <label style={{ display: 'flex', gap: 8, alignItems: 'flex-start' }}>
            <input
              type="checkbox"
              checked={includeDiagnostics}
              onChange={(e) => setIncludeDiagnostics(e.target.checked)}
            />
            <span>
              <span style={{ fontWeight: 600 }}>Include app diagnostics</span>
              <br />
              <span style={{ fontSize: 12, color: 'var(--text-secondary)' }}>
                App version, OS, recent error (if any), and a redacted log tail. No emails, phone numbers, or
                addresses are included.
              </span>
            </span>
          </label>
          {error ? (
            <div
              role="alert"
              style={{
                padding: 10,
                borderRadius: 8,
                background: 'var(--danger-light, #fee2e2)',
                color: 'var(--danger)',
              }}
            >
              {error}
            </div>
          ) : null}
          <div style={{ display: 'flex', justifyContent: 'flex-end', gap: 8 }}>
            <button type="button" className="btn-secondary" onClick={onClose}>
              Cancel
            </button>
            <button
              type="button"
              className="btn-primary"
              disabled={trimmed === '' || sending || !accessToken}
              onClick={() => void send()}
            >
              {sending ? 'Sending…' : 'Send feedback'}
            </button>
          </div>
        </div>
      )}
    </Modal>
  );
}
