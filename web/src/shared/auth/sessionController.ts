// The signed-in session, kept outside React so that its timing rules can be tested on their own.
import type { LoginCredentials, SessionRecord, SignupCredentials } from '../ipc/contracts';
import { SIGN_IN_TIMEOUT_MS, TimeoutError, withTimeout } from '../ipc/lanes';
import { errorText } from '../lib/errors';
import { isAuthError, tokenExpiry } from './tokens';

export const REFRESH_THRESHOLD_MS = 300_000;
export const CHECK_INTERVAL_MS = 60_000;
export const CHECK_INTERVAL_UNREADABLE_MS = 3_000_000;
export const MAX_REFRESH_AUTH_FAILURES = 5;
export const SIGN_IN_TIMEOUT_TEXT =
  "Sign-in didn't respond within 30 seconds. Check your connection and try again.";
export const SIGN_UP_TIMEOUT_TEXT =
  "Sign-up didn't respond within 30 seconds. Check your connection and try again.";

export interface SessionUser {
  id: string;
  email?: string;
  [key: string]: unknown;
}

export interface SessionState {
  user: SessionUser | null;
  accessToken: string | null;
  refreshToken: string | null;
  isLoading: boolean;
  error: string | null;
}

export interface SessionDeps {
  api: {
    login(credentials: LoginCredentials): Promise<SessionRecord>;
    signup(credentials: SignupCredentials): Promise<Record<string, unknown>>;
    refreshToken(params: { refresh_token: string }): Promise<SessionRecord>;
  };
  storage: {
    readText(): Promise<string | null>;
    write(record: object): Promise<void>;
    remove(): Promise<void>;
  };
  /** Clears what belongs to the account in the page's storage (sign-out). */
  clearAccountData: () => void;
  /** Receives every new non-empty access token. */
  onAccessToken?: (token: string) => void;
}

type Listener = () => void;

function isSessionShaped(value: unknown): value is SessionRecord {
  if (!value || typeof value !== 'object') return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.access_token === 'string' &&
    v.access_token !== '' &&
    typeof v.refresh_token === 'string' &&
    v.refresh_token !== '' &&
    !!v.user &&
    typeof v.user === 'object'
  );
}

export class SessionController {
  private state: SessionState = {
    user: null,
    accessToken: null,
    refreshToken: null,
    isLoading: true,
    error: null,
  };
  private readonly listeners = new Set<Listener>();
  private inflightRefresh: Promise<SessionRecord> | null = null;
  private authFailures = 0;
  private checkTimer: ReturnType<typeof setInterval> | null = null;
  private scheduledFor: string | null = null;
  private started = false;
  private stopped = false;
  // Bumped at sign-out, so that a refresh still in flight cannot sign the agent back in.
  private epoch = 0;

  /**
   * `knownSignedOut`: the page already knows there is no stored session to restore, so the controller
   * starts settled and signed out instead of loading.
   */
  constructor(
    private readonly deps: SessionDeps,
    options: { knownSignedOut?: boolean } = {},
  ) {
    if (options.knownSignedOut) this.state = { ...this.state, isLoading: false };
  }

  getState = (): SessionState => this.state;

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  get refreshAuthFailures(): number {
    return this.authFailures;
  }

  private set(patch: Partial<SessionState>, options: { fromRefresh?: boolean } = {}): void {
    const before = this.state;
    this.state = { ...before, ...patch };
    if (this.state.accessToken && this.state.accessToken !== before.accessToken) {
      this.deps.onAccessToken?.(this.state.accessToken);
    }
    if (this.state.refreshToken !== before.refreshToken) this.reschedule(options.fromRefresh === true);
    for (const listener of [...this.listeners]) listener();
  }

  /** Restores the stored session once; a later start (after `stop`) only resumes the checks. */
  async start(): Promise<void> {
    this.stopped = false;
    if (this.started) {
      this.reschedule(true);
      return;
    }
    this.started = true;
    try {
      await this.restore();
    } finally {
      this.set({ isLoading: false });
    }
  }

  /** Stops the scheduled refresh (the provider unmounts). */
  stop(): void {
    this.stopped = true;
    this.clearTimer();
  }

  private async restore(): Promise<void> {
    const text = await this.deps.storage.readText();
    if (text === null) return;
    let stored: unknown;
    try {
      stored = JSON.parse(text);
    } catch {
      stored = null;
    }
    if (!isSessionShaped(stored)) {
      await this.deps.storage.remove();
      return;
    }
    try {
      await this.refreshSession(stored.refresh_token);
    } catch (error) {
      const message = errorText(error).slice(0, 200);
      if (isAuthError(error)) {
        console.warn('Token refresh AUTH failure on restore — clearing session, forcing login:', message);
        await this.deps.storage.remove();
        return;
      }
      console.warn('Token refresh NETWORK failure on restore — keeping stored session:', message);
      this.set({
        user: stored.user as SessionUser,
        accessToken: stored.access_token,
        refreshToken: stored.refresh_token,
      });
    }
  }

  private adopt(record: SessionRecord, options: { fromRefresh?: boolean } = {}): void {
    this.set(
      {
        user: record.user as SessionUser,
        accessToken: record.access_token,
        refreshToken: record.refresh_token,
      },
      options,
    );
  }

  async login(email: string, password: string): Promise<void> {
    this.set({ isLoading: true, error: null });
    try {
      const record = await withTimeout(
        this.deps.api.login({ email, password }),
        SIGN_IN_TIMEOUT_MS,
        SIGN_IN_TIMEOUT_TEXT,
      ).catch((error: unknown) => {
        throw error instanceof TimeoutError ? new Error(SIGN_IN_TIMEOUT_TEXT) : error;
      });
      this.adopt(record);
      await this.deps.storage.write(record);
    } catch (error) {
      this.set({ error: errorText(error) });
      throw error;
    } finally {
      this.set({ isLoading: false });
    }
  }

  /** Signs up; signs in only when the backend answered with a whole session. */
  async signup(
    credentials: SignupCredentials,
  ): Promise<{ signedIn: boolean; result: Record<string, unknown> }> {
    this.set({ isLoading: true, error: null });
    try {
      const result = await withTimeout(
        this.deps.api.signup(credentials),
        SIGN_IN_TIMEOUT_MS,
        SIGN_UP_TIMEOUT_TEXT,
      ).catch((error: unknown) => {
        throw error instanceof TimeoutError ? new Error(SIGN_UP_TIMEOUT_TEXT) : error;
      });
      if (isSessionShaped(result)) {
        this.adopt(result);
        await this.deps.storage.write(result);
        return { signedIn: true, result };
      }
      return { signedIn: false, result };
    } catch (error) {
      this.set({ error: errorText(error) });
      throw error;
    } finally {
      this.set({ isLoading: false });
    }
  }

  async logout(): Promise<void> {
    this.epoch += 1;
    this.set({ user: null, accessToken: null, refreshToken: null, error: null });
    this.authFailures = 0;
    await this.deps.storage.remove();
    try {
      this.deps.clearAccountData();
    } catch (error) {
      console.warn('[Auth] clearing account data failed:', error);
    }
  }

  /**
   * Exchanges the refresh token for a new session. Callers that arrive while a refresh is running
   * share it, so two loaders that meet a 401 together send one request and both get the new token.
   */
  refreshSession(refreshToken?: string): Promise<SessionRecord> {
    if (this.inflightRefresh) return this.inflightRefresh;
    const token = refreshToken ?? this.state.refreshToken;
    if (!token) return Promise.reject(new Error('No refresh token available'));
    const epoch = this.epoch;
    const run = (async () => {
      try {
        const record = await this.deps.api.refreshToken({ refresh_token: token });
        if (epoch !== this.epoch) throw new Error('Signed out during token refresh');
        this.authFailures = 0;
        this.adopt(record, { fromRefresh: true });
        await this.deps.storage.write(record);
        return record;
      } finally {
        this.inflightRefresh = null;
      }
    })();
    this.inflightRefresh = run;
    return run;
  }

  async ensureFreshToken(): Promise<string | null> {
    if (!this.state.refreshToken) return null;
    try {
      const record = await this.refreshSession();
      return record.access_token;
    } catch {
      return null;
    }
  }

  async withAuthRetry<T>(call: (accessToken: string) => Promise<T>): Promise<T> {
    const token = this.state.accessToken;
    if (!token) throw new Error('withAuthRetry: no access token available');
    let firstError: unknown;
    try {
      return await call(token);
    } catch (error) {
      if (!isAuthError(error)) throw error;
      firstError = error;
    }
    console.warn('[Auth] 401 on Supabase call — forcing refresh + retry');
    const fresh = await this.ensureFreshToken();
    if (!fresh) {
      console.warn('[Auth] forced refresh failed after 401 — clearing session, forcing login');
      await this.logout();
      throw firstError;
    }
    try {
      return await call(fresh);
    } catch (error) {
      if (isAuthError(error)) {
        console.warn('[Auth] still 401 after forced refresh — clearing session, forcing login');
        await this.logout();
      }
      throw error;
    }
  }

  // The check timer follows the refresh token. A token that a refresh has just brought is fresh, so
  // its first check waits one interval; otherwise an unreadable expiry would refresh in a loop.
  private reschedule(fromRefresh: boolean): void {
    const token = this.state.refreshToken;
    if (token === this.scheduledFor && this.checkTimer !== null) return;
    this.clearTimer();
    this.scheduledFor = token;
    if (!token || this.stopped) return;
    const interval =
      tokenExpiry(this.state.accessToken) === null ? CHECK_INTERVAL_UNREADABLE_MS : CHECK_INTERVAL_MS;
    this.checkTimer = setInterval(() => void this.check(), interval);
    if (!fromRefresh) queueMicrotask(() => void this.check());
  }

  private clearTimer(): void {
    if (this.checkTimer !== null) clearInterval(this.checkTimer);
    this.checkTimer = null;
    this.scheduledFor = null;
  }

  private async check(): Promise<void> {
    if (!this.state.refreshToken || this.stopped) return;
    const expiry = tokenExpiry(this.state.accessToken);
    if (expiry !== null && expiry - Date.now() >= REFRESH_THRESHOLD_MS) return;
    try {
      await this.refreshSession();
    } catch (error) {
      if (isAuthError(error)) {
        this.authFailures += 1;
        console.warn(`[Auth] Token refresh auth failure (${this.authFailures}/${MAX_REFRESH_AUTH_FAILURES})`);
        if (this.authFailures >= MAX_REFRESH_AUTH_FAILURES) await this.logout();
      } else {
        console.warn(
          '[Auth] Token refresh network error (not counting toward logout):',
          errorText(error).slice(0, 100),
        );
      }
    }
  }
}
