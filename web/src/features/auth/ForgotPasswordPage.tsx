import { useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router-dom';

import { loadIpcApi } from '../../shared/ipc/loadApi';
import { SAMPLE_EMAIL } from './constants';
import { failureText } from './failureText';

export function ForgotPasswordPage() {
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSending(true);
    setError(null);
    try {
      await (await loadIpcApi()).resetPassword({ email });
      setSent(true);
    } catch (e) {
      setError(failureText(e, 'Failed to send reset email. Try again.'));
    } finally {
      setSending(false);
    }
  };

  if (sent) {
    return (
      <div className="auth-bg">
        <div className="auth-card" style={{ textAlign: 'center' }}>
          <h2>Check Your Email</h2>
          <p className="auth-sub" style={{ marginTop: 8 }}>
            We sent a 6-digit reset code to {email}
          </p>
          <button
            type="button"
            className="btn-primary auth-submit"
            onClick={() => navigate('/reset-password', { state: { email } })}
          >
            Enter Reset Code
          </button>
          <div className="auth-links">
            <button type="button" className="link" onClick={() => setSent(false)}>
              Didn't receive it? Send again
            </button>
          </div>
        </div>
      </div>
    );
  }

  return (
    <div className="auth-bg">
      <div className="auth-card">
        <h1>Reset Password</h1>
        <p className="auth-sub">Enter your email and we'll send you a reset code</p>
        {error ? (
          <div className="note-error" role="alert">
            {error}
          </div>
        ) : null}
        <form onSubmit={submit}>
          <label className="auth-field">
            <span>Email</span>
            <input
              className="input"
              type="email"
              name="email"
              required
              placeholder={SAMPLE_EMAIL}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          <button type="submit" className="btn-primary auth-submit" disabled={sending}>
            {sending ? 'Sending...' : 'Send Reset Code'}
          </button>
        </form>
        <div className="auth-links">
          Remember your password? <Link to="/login">Sign in</Link>
        </div>
      </div>
    </div>
  );
}
