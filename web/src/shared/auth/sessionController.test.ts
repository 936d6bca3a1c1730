import { recordedAnswer } from '../../test/contract';
import { FakeShell, malformed, PENDING, type RecordedCall } from '../../test/fakeShell';
import { ipc_api } from '../ipc/api';
import { resetLanesForTests } from '../ipc/lanes';
import { setShellForTests } from '../ipc/shell';
import {
  CHECK_INTERVAL_MS,
  CHECK_INTERVAL_UNREADABLE_MS,
  SessionController,
  SIGN_IN_TIMEOUT_TEXT,
  type SessionDeps,
} from './sessionController';
import { isAuthError, tokenExpiry } from './tokens';

function jwt(claims: object): string {
  const b64 = (o: object) =>
    btoa(JSON.stringify(o)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${b64({ alg: 'HS256' })}.${b64(claims)}.sig`;
}

let counter = 0;
function sessionRecord(expSecondsFromNow: number | null = 3600) {
  counter += 1;
  const access =
    expSecondsFromNow === null
      ? `opaque-${counter}`
      : jwt({ exp: Math.floor(Date.now() / 1000) + expSecondsFromNow, jti: counter });
  // The session as the program answers it, with tokens and a user of the test's own.
  const recorded = recordedAnswer<{ user: Record<string, unknown> }>('login', 'the seeded agent');
  return {
    ...recorded,
    access_token: access,
    refresh_token: `rt-${counter}`,
    user: { ...recorded.user, id: 'u1', email: 'agent@example.com' },
  };
}

class MemoryStore {
  text: string | null = null;
  readText = vi.fn(async () => this.text);
  write = vi.fn(async (record: object) => {
    this.text = JSON.stringify(record);
  });
  remove = vi.fn(async () => {
    this.text = null;
  });
}

let fake: FakeShell;
let store: MemoryStore;
let cleared: number;

function controller(options: { knownSignedOut?: boolean } = {}): SessionController {
  const deps: SessionDeps = {
    api: ipc_api,
    storage: store,
    clearAccountData: () => {
      cleared += 1;
    },
  };
  return new SessionController(deps, options);
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeShell();
  setShellForTests(fake);
  resetLanesForTests();
  store = new MemoryStore();
  cleared = 0;
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  setShellForTests(null);
  vi.useRealTimers();
});

describe('token helpers', () => {
  it('read the expiry of a JWT in milliseconds, or none', () => {
    expect(tokenExpiry(jwt({ exp: 1700000000 }))).toBe(1700000000 * 1000);
    expect(tokenExpiry('no-dots')).toBeNull();
    expect(tokenExpiry('a.@@@.c')).toBeNull();
    expect(tokenExpiry(jwt({ exp: '1700000000' }))).toBeNull();
    expect(tokenExpiry(null)).toBeNull();
  });

  it.each([
    ['HTTP 401', true],
    ['JWT expired', true],
    ['Invalid Refresh Token: Already Used', false],
    ['invalid token', true],
    ['Refresh token revoked', true],
    ['Network error: connection refused', false],
    ['Task timed out after 15000ms (queue has 1 running, 0 waiting)', false],
  ])('tell auth failures from other failures: %s', (text, expected) => {
    expect(isAuthError(text)).toBe(expected);
    expect(isAuthError(new Error(text))).toBe(expected);
  });
});

describe('restore at start', () => {
  it('signs out without a stored session', async () => {
    const s = controller();
    expect(s.getState().isLoading).toBe(true);
    await s.start();
    expect(s.getState()).toMatchObject({ user: null, isLoading: false });
    expect(fake.calls).toHaveLength(0);
  });

  it('starts settled and signed out when the page already knows there is no stored session', async () => {
    const s = controller({ knownSignedOut: true });
    expect(s.getState()).toMatchObject({ user: null, accessToken: null, isLoading: false, error: null });
    await s.start();
    expect(store.readText).toHaveBeenCalledTimes(1);
    expect(s.getState()).toMatchObject({ user: null, isLoading: false });
    expect(fake.calls).toHaveLength(0);
  });

  it.each([
    ['an unreadable record', 'not json'],
    ['a record without a refresh token', JSON.stringify({ access_token: 'a', user: { id: 'u' } })],
  ])('removes %s', async (_name, text) => {
    store.text = text;
    const s = controller();
    await s.start();
    expect(store.remove).toHaveBeenCalled();
    expect(s.getState().user).toBeNull();
  });

  it('signs in with the refreshed record', async () => {
    store.text = JSON.stringify(sessionRecord());
    const fresh = sessionRecord();
    fake.on('refresh_token', fresh);
    const s = controller();
    await s.start();
    expect(s.getState()).toMatchObject({
      user: { id: 'u1' },
      accessToken: fresh.access_token,
      isLoading: false,
    });
    expect(JSON.parse(store.text!)).toMatchObject({ refresh_token: fresh.refresh_token });
  });

  it('removes a session whose refresh token the backend rejects', async () => {
    store.text = JSON.stringify(sessionRecord());
    fake.on('refresh_token', () => {
      throw 'HTTP 401: Invalid Refresh Token';
    });
    const s = controller();
    await s.start();
    expect(s.getState().user).toBeNull();
    expect(store.text).toBeNull();
  });

  it('keeps the stored session when the refresh fails for lack of network', async () => {
    const stored = sessionRecord();
    store.text = JSON.stringify(stored);
    fake.on('refresh_token', () => {
      throw 'Network error: connection refused';
    });
    const s = controller();
    await s.start();
    expect(s.getState()).toMatchObject({ accessToken: stored.access_token, user: { id: 'u1' } });
    expect(store.text).not.toBeNull();
    s.stop();
  });
});

describe('sign-in', () => {
  it('keeps the whole validated record and clears the error', async () => {
    const record = sessionRecord();
    fake.on('login', record);
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    expect(s.getState()).toMatchObject({ user: { id: 'u1' }, accessToken: record.access_token, error: null });
    expect(JSON.parse(store.text!)).toEqual(record);
    s.stop();
  });

  it("shows the program's error text and rethrows it", async () => {
    fake.on('login', () => {
      throw 'Invalid login credentials';
    });
    const s = controller();
    await s.start();
    await expect(s.login('agent@example.com', 'bad')).rejects.toBe('Invalid login credentials');
    expect(s.getState()).toMatchObject({ error: 'Invalid login credentials', isLoading: false, user: null });
  });

  it('is not cut off by its 15 s lane: an answer after 20 s signs in', async () => {
    const record = sessionRecord();
    fake.on('login', (_args: unknown, call: RecordedCall) => {
      setTimeout(() => call.resolve(record), 20_000);
      return PENDING;
    });
    const s = controller();
    await s.start();
    const done = s.login('agent@example.com', 'pw');
    await vi.advanceTimersByTimeAsync(20_000);
    await done;
    expect(s.getState().accessToken).toBe(record.access_token);
    s.stop();
  });

  it('gives up after 30 s with the sign-in time-out text', async () => {
    fake.on('login', PENDING);
    fake.on('login', () => PENDING);
    const s = controller();
    await s.start();
    const done = s.login('agent@example.com', 'pw').catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(((await done) as Error).message).toBe(SIGN_IN_TIMEOUT_TEXT);
    expect(s.getState()).toMatchObject({ error: SIGN_IN_TIMEOUT_TEXT, isLoading: false });
  });

  it('signs up without signing in when the backend asks for e-mail confirmation', async () => {
    // The stand-in backend confirms every sign-up at once, so this answer is not among the recorded ones.
    fake.on('signup', malformed({ user: { id: 'u2' }, session: null }));
    const s = controller();
    await s.start();
    const outcome = await s.signup({ email: 'new@example.com', password: 'longenough' });
    expect(outcome.signedIn).toBe(false);
    expect(s.getState().user).toBeNull();
    expect(store.text).toBeNull();
  });

  it('signs in after sign-up when the answer carries a whole session', async () => {
    const recorded = recordedAnswer<{ user: Record<string, unknown> }>('signup');
    fake.on('signup', { ...recorded, ...sessionRecord(), user: { ...recorded.user, id: 'u1' } });
    const s = controller();
    await s.start();
    const outcome = await s.signup({ email: 'new@example.com', password: 'longenough' });
    expect(outcome.signedIn).toBe(true);
    expect(s.getState().user).toMatchObject({ id: 'u1' });
    s.stop();
  });
});

describe('refresh', () => {
  it('shares one refresh between two loaders that meet a 401 at once, and neither signs out', async () => {
    fake.on('login', sessionRecord());
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    const fresh = sessionRecord();
    fake.on('refresh_token', (_a: unknown, call: RecordedCall) => {
      setTimeout(() => call.resolve(fresh), 500);
      return PENDING;
    });
    const seen: string[] = [];
    const loader = (name: string) =>
      s.withAuthRetry(async (token) => {
        seen.push(`${name}:${token === fresh.access_token ? 'fresh' : 'old'}`);
        if (token !== fresh.access_token) throw 'HTTP 401 Unauthorized';
        return name;
      });
    const both = Promise.all([loader('a'), loader('b')]);
    await vi.advanceTimersByTimeAsync(500);
    await expect(both).resolves.toEqual(['a', 'b']);
    expect(fake.callsOf('refresh_token')).toHaveLength(1);
    expect(seen.sort()).toEqual(['a:fresh', 'a:old', 'b:fresh', 'b:old']);
    expect(s.getState().user).not.toBeNull();
    expect(cleared).toBe(0);
    s.stop();
  });

  it('calls an operation at most twice and refreshes at most once', async () => {
    fake.on('login', sessionRecord());
    fake.on('refresh_token', () => sessionRecord());
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    const call = vi.fn(async () => {
      throw new Error('JWT expired');
    });
    await expect(s.withAuthRetry(call)).rejects.toThrow('JWT expired');
    expect(call).toHaveBeenCalledTimes(2);
    expect(fake.callsOf('refresh_token')).toHaveLength(1);
    expect(s.getState().user).toBeNull();
    expect(cleared).toBe(1);
  });

  it('rethrows a failure that is not about the credentials without refreshing', async () => {
    fake.on('login', sessionRecord());
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    await expect(s.withAuthRetry(() => Promise.reject('Network error: x'))).rejects.toBe('Network error: x');
    expect(fake.callsOf('refresh_token')).toHaveLength(0);
    s.stop();
  });

  it('signs out when the forced refresh fails, rethrowing the first error', async () => {
    fake.on('login', sessionRecord());
    fake.on('refresh_token', () => {
      throw 'Network error: offline';
    });
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    await expect(s.withAuthRetry(() => Promise.reject('HTTP 401'))).rejects.toBe('HTTP 401');
    expect(s.getState().user).toBeNull();
  });

  it('refuses withAuthRetry without an access token', async () => {
    const s = controller();
    await s.start();
    await expect(s.withAuthRetry(async () => 1)).rejects.toThrow('withAuthRetry: no access token available');
  });
});

describe('scheduled refresh', () => {
  it('refreshes when less than 5 minutes are left, checking every minute', async () => {
    // 10.5 minutes: clear of the threshold for five checks, within it at the sixth.
    fake.on('login', sessionRecord(630));
    fake.on('refresh_token', () => sessionRecord(630));
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    await settle();
    expect(fake.callsOf('refresh_token')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(5 * CHECK_INTERVAL_MS);
    expect(fake.callsOf('refresh_token')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(fake.callsOf('refresh_token')).toHaveLength(1);
    s.stop();
  });

  it('refreshes a token without a readable expiry at every check, every 50 minutes, and never in a loop', async () => {
    fake.on('login', sessionRecord(null));
    fake.on('refresh_token', () => sessionRecord(null));
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    await settle();
    // The check at once after sign-in.
    expect(fake.callsOf('refresh_token')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_UNREADABLE_MS - 1);
    expect(fake.callsOf('refresh_token')).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(fake.callsOf('refresh_token')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_UNREADABLE_MS);
    expect(fake.callsOf('refresh_token')).toHaveLength(3);
    s.stop();
  });

  it('signs out on the fifth consecutive auth failure; a success in between resets the count', async () => {
    fake.on('login', sessionRecord(null));
    let failNext = 4;
    fake.on('refresh_token', () => {
      if (failNext > 0) {
        failNext -= 1;
        throw 'HTTP 401';
      }
      return sessionRecord(null);
    });
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    await settle();
    for (let i = 0; i < 3; i++) await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_UNREADABLE_MS);
    expect(s.refreshAuthFailures).toBe(4);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_UNREADABLE_MS);
    expect(s.refreshAuthFailures).toBe(0);
    expect(s.getState().user).not.toBeNull();

    failNext = 5;
    for (let i = 0; i < 4; i++) await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_UNREADABLE_MS);
    expect(s.getState().user).not.toBeNull();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_UNREADABLE_MS);
    expect(s.getState().user).toBeNull();
    expect(cleared).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('never signs out on network failures', async () => {
    fake.on('login', sessionRecord(null));
    fake.on('refresh_token', () => {
      throw 'Network error: offline';
    });
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    for (let i = 0; i < 8; i++) await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_UNREADABLE_MS);
    expect(s.getState().user).not.toBeNull();
    expect(s.refreshAuthFailures).toBe(0);
    s.stop();
  });
});

describe('sign-out', () => {
  it('is not undone by a refresh that was still in flight', async () => {
    fake.on('login', sessionRecord());
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    fake.on('refresh_token', (_a: unknown, call: RecordedCall) => {
      setTimeout(() => call.resolve(sessionRecord()), 1_000);
      return PENDING;
    });
    const fresh = s.ensureFreshToken();
    await s.logout();
    await vi.advanceTimersByTimeAsync(1_000);
    await expect(fresh).resolves.toBeNull();
    expect(s.getState().user).toBeNull();
    expect(store.text).toBeNull();
  });

  it('forgets the session, removes the stored record and clears account data', async () => {
    fake.on('login', sessionRecord());
    const s = controller();
    await s.start();
    await s.login('agent@example.com', 'pw');
    await s.logout();
    expect(s.getState()).toMatchObject({ user: null, accessToken: null });
    expect(store.text).toBeNull();
    expect(cleared).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('useAuth', () => {
  it('refuses use outside its provider', async () => {
    const { renderHook } = await import('@testing-library/react');
    const { useAuth } = await import('./AuthProvider');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => renderHook(() => useAuth())).toThrow('useAuth must be used within AuthProvider');
  });
});
