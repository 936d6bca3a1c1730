import { act, render, screen } from '@testing-library/react';

import { createSessionController } from '../shared/auth/AuthProvider';
import { resetStoredSessionForTests } from '../shared/auth/storedSession';
import { resetLanesForTests } from '../shared/ipc/lanes';
import { setShellForTests } from '../shared/ipc/shell';
import { baseShell, renderApp } from '../test/renderApp';
import { AppRoot } from './AppRoot';
import { readWithin, SIGN_IN_PATH, signedOutStartPath } from './signedOutStart';

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('readWithin', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['no stored record', null],
    ['a stored record', '{"refresh_token":"rt"}'],
  ])('answers %s read in time', async (_name, text) => {
    vi.useFakeTimers();
    const answer = readWithin(
      new Promise<string | null>((resolve) => setTimeout(() => resolve(text), 40)),
      100,
    );
    await vi.advanceTimersByTimeAsync(40);
    await expect(answer).resolves.toBe(text);
  });

  it('answers nothing for a read that takes longer than the limit', async () => {
    vi.useFakeTimers();
    const answer = readWithin(
      new Promise<string | null>((resolve) => setTimeout(() => resolve(null), 150)),
      100,
    );
    await vi.advanceTimersByTimeAsync(100);
    await expect(answer).resolves.toBeUndefined();
  });
});

// The paths a start known to be signed out opens at must be the ones the routes' redirect leads to.
const PATHS = [
  '/',
  '/listings',
  '/campaigns',
  '/no-such-page',
  '/login',
  '/login/',
  '/signup',
  '/forgot-password',
  '/reset-password',
  '/Signup',
];

describe('a start known to be signed out', () => {
  it.each(PATHS)('opens %s where the redirect would lead', async (path) => {
    await renderApp(path, { signedIn: false });
    expect(signedOutStartPath(path)).toBe(window.location.pathname);
  });

  it.each(PATHS.map((path) => [path, signedOutStartPath(path)]))(
    'shows %s as its screen at %s from the first render, settled',
    async (_path, start) => {
      setShellForTests(baseShell());
      resetLanesForTests();
      resetStoredSessionForTests();
      window.history.replaceState(null, '', start);
      render(<AppRoot session={createSessionController({ knownSignedOut: true })} />);
      const card = document.querySelector('.auth-card');
      expect(card).not.toBeNull();
      expect(window.location.pathname).toBe(start);
      if (start === SIGN_IN_PATH) expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled();
      await act(async () => {});
    },
  );
});
