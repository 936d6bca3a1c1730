import { useState, type FormEvent } from 'react';
import { Link, useLocation, useNavigate } from 'react-router-dom';

import { loadIpcApi } from '../../shared/ipc/loadApi';
import { SAMPLE_EMAIL } from './constants';
import { failureText } from './failureText';
import { PasswordInput } from './PasswordInput';

export const MIN_RESET_PASSWORD_LENGTH = 6;

export function ResetPasswordPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const initialEmail = (location.state as { email?: string } | null)?.email ?? '';
  const [email, setEmail] = useState(initialEmail);
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const [confirm, setConfirm] = useState('');
  const [visible, setVisible] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    if (password.length < MIN_RESET_PASSWORD_LENGTH) {
      setError('Password must be at least 6 characters.');
      return;
    }
    if (password !== confirm) {
      setError("Passwords don't match.");
      return;
    }
    setBusy(true);
    try {
      await (await loadIpcApi()).verifyOtpAndReset({ email, token: code.trim(), new_password: password });
      navigate('/login', { state: { resetSuccess: true } });
    } catch (e) {
      setError(failureText(e, 'Invalid or expired code. Try again.'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="auth-bg">
      <div className="auth-card">
        <h1>Enter Reset Code</h1>
        <p className="auth-sub">Enter the code from your email and your new password</p>
        {error ? (
          <div className="note-error" role="alert">
            {error}
          </div>
        ) : null}
        <form onSubmit={submit} noValidate>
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
          <label className="auth-field">
            <span>Reset Code</span>
            <input
              className="input otp-input"
              name="token"
              inputMode="numeric"
              autoComplete="one-time-code"
              placeholder="000000"
              value={code}
              onChange={(e) => setCode(e.target.value)}
            />
          </label>
          <label className="auth-field">
            <span>New Password</span>
            <PasswordInput
              name="new_password"
              autoComplete="new-password"
              placeholder="Enter new password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              visible={visible}
              onToggleVisible={() => setVisible((v) => !v)}
            />
          </label>
          <label className="auth-field">
            <span>Confirm Password</span>
            <PasswordInput
              name="confirm_password"
              autoComplete="new-password"
              placeholder="Confirm new password"
              value={confirm}
              onChange={(e) => setConfirm(e.target.value)}
              visible={visible}
              showToggle={false}
            />
          </label>
          <button type="submit" className="btn-primary auth-submit" disabled={busy}>
            {busy ? 'Resetting...' : 'Reset Password'}
          </button>
        </form>
        <div className="auth-links">
          <Link to="/forgot-password">Resend code</Link> | <Link to="/login">Back to sign in</Link>
        </div>
      </div>
    </div>
  );
}
