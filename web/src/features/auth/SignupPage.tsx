import { useState, type FormEvent } from 'react';
import { Link } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { PaperPlaneIcon } from '../../shared/ui/icons';
import { LICENSE_STATES, SAMPLE_EMAIL } from './constants';
import { PasswordInput } from './PasswordInput';

interface SignupForm {
  email: string;
  password: string;
  full_name: string;
  license_number: string;
  license_state: string;
  phone: string;
  brokerage: string;
}

const EMPTY_FORM: SignupForm = {
  email: '',
  password: '',
  full_name: '',
  license_number: '',
  license_state: 'AZ',
  phone: '',
  brokerage: '',
};

export function SignupPage() {
  const { signup, isLoading, error } = useAuth();
  const [form, setForm] = useState<SignupForm>(EMPTY_FORM);
  const [confirmFor, setConfirmFor] = useState<string | null>(null);
  const set = (key: keyof SignupForm) => (value: string) => setForm((f) => ({ ...f, [key]: value }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    try {
      const { signedIn } = await signup(form);
      // Signed in: the routes move on to "/". Otherwise the backend wants the e-mail confirmed first.
      if (!signedIn) setConfirmFor(form.email);
    } catch {
      // The session holds the error text; it shows below.
    }
  };

  if (confirmFor !== null) {
    return (
      <div className="auth-bg">
        <div className="auth-card wide" style={{ textAlign: 'center' }}>
          <div style={{ color: '#7fb0ff', marginBottom: 12 }}>
            <PaperPlaneIcon />
          </div>
          <h2>Check your email</h2>
          <p className="auth-sub" style={{ marginTop: 12 }}>
            We sent a confirmation link to {confirmFor}. Click the link to activate your account, then come
            back and sign in.
          </p>
          <Link to="/login" className="btn-primary auth-submit" style={{ textDecoration: 'none' }}>
            Go to Sign In
          </Link>
        </div>
      </div>
    );
  }

  return (
    <div className="auth-bg">
      <div className="auth-card wide">
        <h1>Create Account</h1>
        <p className="auth-sub">Start automating your listings today</p>
        {error ? (
          <div className="note-error" role="alert">
            {error}
          </div>
        ) : null}
        <form onSubmit={submit}>
          <label className="auth-field">
            <span>Full Name</span>
            <input
              className="input"
              name="full_name"
              required
              value={form.full_name}
              onChange={(e) => set('full_name')(e.target.value)}
            />
          </label>
          <label className="auth-field">
            <span>Email</span>
            <input
              className="input"
              type="email"
              name="email"
              autoComplete="email"
              required
              placeholder={SAMPLE_EMAIL}
              value={form.email}
              onChange={(e) => set('email')(e.target.value)}
            />
          </label>
          <label className="auth-field">
            <span>Password</span>
            <PasswordInput
              name="password"
              autoComplete="new-password"
              required
              minLength={8}
              placeholder="Min 8 characters"
              value={form.password}
              onChange={(e) => set('password')(e.target.value)}
            />
          </label>
          <details style={{ marginBottom: 16 }}>
            <summary style={{ cursor: 'pointer', fontSize: 13, color: '#a0a0a8', marginBottom: 12 }}>
              Optional pre-fill (license, brokerage, phone) — fill later in Settings →
            </summary>
            <div style={{ display: 'grid', gridTemplateColumns: '2fr 1fr', gap: 12 }}>
              <label className="auth-field">
                <span>License #</span>
                <input
                  className="input"
                  name="license_number"
                  placeholder="SA123456789"
                  value={form.license_number}
                  onChange={(e) => set('license_number')(e.target.value)}
                />
              </label>
              <label className="auth-field">
                <span>State</span>
                <select
                  className="input"
                  name="license_state"
                  value={form.license_state}
                  onChange={(e) => set('license_state')(e.target.value)}
                >
                  {LICENSE_STATES.map((s) => (
                    <option key={s.code} value={s.code}>
                      {s.name}
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <label className="auth-field">
              <span>Phone</span>
              <input
                className="input"
                name="phone"
                type="tel"
                placeholder="(555) 123-4567"
                value={form.phone}
                onChange={(e) => set('phone')(e.target.value)}
              />
            </label>
            <label className="auth-field">
              <span>Brokerage</span>
              <input
                className="input"
                name="brokerage"
                value={form.brokerage}
                onChange={(e) => set('brokerage')(e.target.value)}
              />
            </label>
          </details>
          <button type="submit" className="btn-primary auth-submit" disabled={isLoading}>
            {isLoading ? 'Creating Account...' : 'Create Account'}
          </button>
        </form>
        <div className="auth-links">
          Already have an account? <Link to="/login">Sign in</Link>
        </div>
      </div>
    </div>
  );
}
