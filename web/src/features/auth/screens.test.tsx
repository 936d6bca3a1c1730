import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';

import { baseShell, renderApp } from '../../test/renderApp';
import { recordedAnswer } from '../../test/contract';
import { FakeShell, malformed } from '../../test/fakeShell';
import { setShellForTests } from '../../shared/ipc/shell';
import { resetLanesForTests } from '../../shared/ipc/lanes';
import { ForgotPasswordPage } from './ForgotPasswordPage';
import { ResetPasswordPage } from './ResetPasswordPage';

function ShowState() {
  const location = useLocation();
  return <p data-testid="state">{JSON.stringify({ path: location.pathname, state: location.state })}</p>;
}

function renderAt(element: React.ReactNode, path: string, state?: unknown) {
  return render(
    <MemoryRouter initialEntries={[{ pathname: path, state }]}>
      <Routes>
        <Route path={path} element={element} />
        <Route path="*" element={<ShowState />} />
      </Routes>
    </MemoryRouter>,
  );
}

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  shell = baseShell();
  setShellForTests(shell);
  resetLanesForTests();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterEach(() => setShellForTests(null));

function fillReset(password: string, confirm: string, code = '123456') {
  fireEvent.change(screen.getByLabelText('Reset Code'), { target: { value: code } });
  fireEvent.change(screen.getByLabelText('New Password'), { target: { value: password } });
  fireEvent.change(screen.getByLabelText('Confirm Password'), { target: { value: confirm } });
  fireEvent.click(screen.getByRole('button', { name: 'Reset Password' }));
}

describe('new-password screen', () => {
  it.each([
    ['12345', '12345', 'Password must be at least 6 characters.'],
    ['123456', '1234567', "Passwords don't match."],
  ])('refuses %s / %s before any call', async (password, confirm, message) => {
    renderAt(<ResetPasswordPage />, '/reset-password', { email: 'a@b.co' });
    fillReset(password, confirm);
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(shell.callsOf('verify_otp_and_reset')).toHaveLength(0);
  });

  it('sends the code trimmed and goes to sign-in with the success note', async () => {
    shell.on('verify_otp_and_reset', { success: true });
    renderAt(<ResetPasswordPage />, '/reset-password', { email: 'a@b.co' });
    expect(screen.getByLabelText('Email')).toHaveValue('a@b.co');
    fillReset('newpassword', 'newpassword', '  654321 ');
    await screen.findByTestId('state');
    expect(shell.callsOf('verify_otp_and_reset')[0]!.args).toMatchObject({
      params: { email: 'a@b.co', token: '654321', new_password: 'newpassword' },
    });
    expect(JSON.parse(screen.getByTestId('state').textContent!)).toEqual({
      path: '/login',
      state: { resetSuccess: true },
    });
  });

  it("shows the program's error text", async () => {
    shell.on('verify_otp_and_reset', () => {
      throw 'OTP verification failed';
    });
    renderAt(<ResetPasswordPage />, '/reset-password');
    fillReset('newpassword', 'newpassword');
    expect(await screen.findByRole('alert')).toHaveTextContent('OTP verification failed');
  });
});

describe('reset-code request screen', () => {
  it('switches to the check-your-email view and carries the address on', async () => {
    shell.on('reset_password', {});
    renderAt(<ForgotPasswordPage />, '/forgot-password');
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.co' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send Reset Code' }));
    expect(await screen.findByText('We sent a 6-digit reset code to a@b.co')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: "Didn't receive it? Send again" }));
    expect(screen.getByLabelText('Email')).toHaveValue('a@b.co');
    fireEvent.click(screen.getByRole('button', { name: 'Send Reset Code' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Enter Reset Code' }));
    expect(JSON.parse(screen.getByTestId('state').textContent!)).toEqual({
      path: '/reset-password',
      state: { email: 'a@b.co' },
    });
  });

  it('shows the failure text, or its own when the failure has none', async () => {
    shell.on('reset_password', () => {
      throw 'Password reset request failed';
    });
    renderAt(<ForgotPasswordPage />, '/forgot-password');
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.co' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send Reset Code' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Password reset request failed');
    shell.on('reset_password', () => {
      throw new Error('');
    });
    fireEvent.click(screen.getByRole('button', { name: 'Send Reset Code' }));
    await waitFor(() =>
      expect(screen.getByRole('alert')).toHaveTextContent('Failed to send reset email. Try again.'),
    );
  });
});

describe('account creation screen', () => {
  async function submitSignup() {
    fireEvent.change(screen.getByLabelText('Full Name'), { target: { value: 'Jane Agent' } });
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'new@example.com' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'longenough' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Account' }));
  }

  it('shows the confirmation view when the backend wants the e-mail confirmed', async () => {
    // The stand-in backend confirms every sign-up at once, so this answer is not among the recorded ones.
    shell.on('signup', malformed({ user: { id: 'u2', email: 'new@example.com' }, session: null }));
    await renderApp('/signup', { signedIn: false, shell });
    await submitSignup();
    expect(await screen.findByText('Check your email')).toBeInTheDocument();
    expect(
      screen.getByText(
        'We sent a confirmation link to new@example.com. Click the link to activate your account, then come back and sign in.',
      ),
    ).toBeInTheDocument();
    expect(shell.callsOf('signup')[0]!.args).toMatchObject({
      credentials: {
        email: 'new@example.com',
        password: 'longenough',
        full_name: 'Jane Agent',
        license_state: 'AZ',
      },
    });
  });

  it('signs in and moves on to the map when the answer carries a session', async () => {
    const recorded = recordedAnswer<{ user: Record<string, unknown> }>('signup');
    shell.on('signup', {
      ...recorded,
      access_token: 'a',
      refresh_token: 'r',
      user: { ...recorded.user, id: '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11', email: 'new@example.com' },
    });
    shell.on('refresh_token', () => new Promise(() => {}));
    await renderApp('/signup', { signedIn: false, shell });
    await submitSignup();
    await waitFor(() => expect(window.location.pathname).toBe('/'));
  });

  it('shows the error of a failed sign-up', async () => {
    shell.on('signup', () => {
      throw 'User already registered';
    });
    await renderApp('/signup', { signedIn: false, shell });
    await submitSignup();
    expect(await screen.findByRole('alert')).toHaveTextContent('User already registered');
  });
});
