// Renders one screen with the providers it needs (session, toasts, router), signed in.
import { render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';

import { AuthProvider } from '../shared/auth/AuthProvider';
import { SessionController } from '../shared/auth/sessionController';
import { resetLanesForTests } from '../shared/ipc/lanes';
import { setShellForTests } from '../shared/ipc/shell';
import { ToastProvider } from '../shared/ui/Toast';
import { FakeShell } from './fakeShell';
import { session } from './renderApp';

export const TEST_USER_ID = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';

function LocationProbe() {
  const location = useLocation();
  return (
    <div hidden data-testid="location">
      {location.pathname + JSON.stringify(location.state ?? null)}
    </div>
  );
}

export async function renderScreen(
  ui: ReactNode,
  options: {
    path?: string;
    state?: unknown;
    shell?: FakeShell;
    userMetadata?: Record<string, unknown>;
  } = {},
) {
  const shell = options.shell ?? new FakeShell().on('plugin:log|log', null);
  setShellForTests(shell);
  resetLanesForTests();
  const record = session(1);
  const user = options.userMetadata ? { ...record.user, user_metadata: options.userMetadata } : record.user;
  const signedIn = { ...record, user };
  const controller = new SessionController({
    api: {
      login: () => Promise.reject(new Error('unused')),
      signup: () => Promise.reject(new Error('unused')),
      refreshToken: () => Promise.resolve(signedIn),
    },
    storage: {
      readText: () => Promise.resolve(JSON.stringify(signedIn)),
      write: () => Promise.resolve(),
      remove: () => Promise.resolve(),
    },
    clearAccountData: () => {},
  });
  const path = options.path ?? '/';
  const utils = render(
    <MemoryRouter initialEntries={[{ pathname: path, state: options.state }]}>
      <AuthProvider controller={controller}>
        <ToastProvider>
          <Routes>
            <Route path="*" element={ui} />
          </Routes>
          <LocationProbe />
        </ToastProvider>
      </AuthProvider>
    </MemoryRouter>,
  );
  await waitFor(() => expect(controller.getState().user).not.toBeNull());
  return { shell, controller, ...utils, location: () => screen.getByTestId('location').textContent ?? '' };
}
