import { useState, type FormEvent } from 'react';
import { Link, useLocation } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { Wordmark } from '../../shared/ui/Wordmark';
import { SAMPLE_EMAIL } from './constants';
import { PasswordInput } from './PasswordInput';

export function LoginPage() {
  const { login, isLoading, error } = useAuth();
  const location = useLocation();
  const resetSuccess = (location.state as { resetSuccess?: boolean } | null)?.resetSuccess === true;
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    try {
      await login(email, password);
    } catch {
      // The session holds the error text; it shows below.
    }
  };

  return (
    <div className="auth-bg">
      <div className="auth-card">
        <Wordmark className="wordmark" />
        <p className="auth-sub">Post listings to Facebook Marketplace automatically</p>
        {resetSuccess ? (
          <div className="note-success" role="status">
            Password reset successfully. Sign in with your new password.
          </div>
        ) : null}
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
              autoComplete="email"
              required
              placeholder={SAMPLE_EMAIL}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
            />
          </label>
          <label className="auth-field">
            <span>Password</span>
            <PasswordInput
              name="password"
              autoComplete="current-password"
              required
              placeholder="Enter your password"
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </label>
          <button type="submit" className="btn-primary auth-submit" disabled={isLoading}>
            {isLoading ? 'Signing in...' : 'Sign In'}
          </button>
        </form>
        <div className="auth-links">
          <Link to="/forgot-password">Forgot Password?</Link>
        </div>
        <div className="auth-links">
          Don't have an account? <Link to="/signup">Create an account</Link>
        </div>
      </div>
    </div>
  );
}
