import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';

import { adminAddresses } from '../config/settings';
import type { SignupCredentials } from '../ipc/contracts';
import { loadIpcApi } from '../ipc/loadApi';
import { eventLogger } from '../telemetry/eventLogger';
import { clearAccountData } from './accountData';
import { SessionController, type SessionUser } from './sessionController';
import { removeStoredSession, takeStoredSessionText, writeStoredSession } from './storedSession';

export interface AuthContextValue {
  user: SessionUser | null;
  accessToken: string | null;
  isLoading: boolean;
  error: string | null;
  login: (email: string, password: string) => Promise<void>;
  signup: (credentials: SignupCredentials) => Promise<{ signedIn: boolean; result: Record<string, unknown> }>;
  logout: () => Promise<void>;
  ensureFreshToken: () => Promise<string | null>;
  withAuthRetry: <T>(call: (accessToken: string) => Promise<T>) => Promise<T>;
  isAdmin: boolean;
}

const AuthContext = createContext<AuthContextValue | null>(null);

export function createSessionController(options: { knownSignedOut?: boolean } = {}): SessionController {
  return new SessionController(
    {
      // The command facade loads with the first call: the sign-in screen paints without it.
      api: {
        login: async (credentials) => (await loadIpcApi()).login(credentials),
        signup: async (credentials) => (await loadIpcApi()).signup(credentials),
        refreshToken: async (params) => (await loadIpcApi()).refreshToken(params),
      },
      storage: { readText: takeStoredSessionText, write: writeStoredSession, remove: removeStoredSession },
      clearAccountData,
      onAccessToken: (token) => eventLogger.updateToken(token),
    },
    options,
  );
}

export function AuthProvider({
  children,
  controller,
}: {
  children: ReactNode;
  controller?: SessionController;
}) {
  const [session] = useState(() => controller ?? createSessionController());
  const state = useSyncExternalStore(session.subscribe, session.getState);

  useEffect(() => {
    void session.start();
    return () => session.stop();
  }, [session]);

  const value = useMemo<AuthContextValue>(() => {
    const userEmail = typeof state.user?.email === 'string' ? state.user.email.trim().toLowerCase() : '';
    return {
      user: state.user,
      accessToken: state.accessToken,
      isLoading: state.isLoading,
      error: state.error,
      login: (email, password) => session.login(email, password),
      signup: (credentials) => session.signup(credentials),
      logout: () => session.logout(),
      ensureFreshToken: () => session.ensureFreshToken(),
      withAuthRetry: (call) => session.withAuthRetry(call),
      isAdmin: userEmail !== '' && adminAddresses.includes(userEmail),
    };
  }, [state, session]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}
