import { describe, expect, it, vi } from 'vitest';

import { IpcContractViolation } from '../ipc/violation';
import { runSelfTest, type SelfTestDeps, type SelfTestReport } from './selfTest';

const SIGNED_IN = { user: { id: 'u1' }, accessToken: 'at' };
const UNREGISTERED = 'Command get_sidecar_health not found';

function deps(over: Partial<SelfTestDeps> = {}): SelfTestDeps & { fetch: ReturnType<typeof vi.fn> } {
  let t = 0;
  return {
    getSidecarHealth: () => Promise.reject(UNREGISTERED),
    getExtensionStatus: async () => ({ connected: true }),
    checkFbSession: async () => ({ connected: true, loggedIn: true }),
    getConfig: async () => ({ backendUrl: 'https://app.test/' }),
    fetch: vi.fn(async () => ({ status: 200 })),
    defaultBackendUrl: () => 'https://builtin.test',
    // Each reading advances 5 ms: durations are whole and deterministic.
    clock: () => (t += 5),
    ...over,
  } as SelfTestDeps & { fetch: ReturnType<typeof vi.fn> };
}

const shape = (r: SelfTestReport) =>
  r.steps.map((s) => `${s.id}:${s.status}${s.fixCode ? `:${s.fixCode}` : ''}`);

describe('self_test', () => {
  it('signed out: one failed step and nothing else is probed', async () => {
    const d = deps({ getExtensionStatus: vi.fn() });
    const r = await runSelfTest({ user: null, accessToken: 'x' }, d);
    expect(r).toEqual({
      ok: false,
      steps: [
        {
          id: 'auth',
          label: 'Sign-in',
          status: 'fail',
          message: 'Not signed in. Sign back in to continue.',
          fixCode: 'SIGN_IN_REQUIRED',
          durationMs: 5,
        },
      ],
      firstFailure: r.steps[0],
      totalMs: 15,
    });
    expect(d.getExtensionStatus).not.toHaveBeenCalled();
  });

  it('all well: the unregistered sidecar only warns, and the ping goes to the configured address', async () => {
    const d = deps();
    const r = await runSelfTest(SIGNED_IN, d);
    expect(shape(r)).toEqual(['auth:ok', 'sidecar:warn', 'extension:ok', 'fb_session:ok', 'backend:ok']);
    expect(r.steps[1]!.message).toBe('Sidecar not responding.');
    expect(r.ok).toBe(true);
    expect(r.firstFailure).toBeUndefined();
    expect('firstFailure' in r).toBe(false);
    expect(d.fetch).toHaveBeenCalledWith(
      'https://app.test/api/ping',
      expect.objectContaining({ method: 'GET' }),
    );
  });

  it.each<[string, Partial<SelfTestDeps>, string[], string | undefined]>([
    [
      'extension disconnected',
      { getExtensionStatus: async () => ({ connected: false }) },
      [
        'auth:ok',
        'sidecar:warn',
        'extension:fail:EXTENSION_DISCONNECTED',
        'fb_session:skipped',
        'backend:skipped',
      ],
      "The Tressival Chrome extension isn't connected to the app. It may be disabled, uninstalled, or unloaded.",
    ],
    [
      'extension probe rejected with a text',
      { getExtensionStatus: () => Promise.reject('bridge gone') },
      [
        'auth:ok',
        'sidecar:warn',
        'extension:fail:EXTENSION_DISCONNECTED',
        'fb_session:skipped',
        'backend:skipped',
      ],
      'Extension probe failed.',
    ],
    [
      'Facebook session missing',
      { checkFbSession: async () => ({ connected: true, loggedIn: false }) },
      ['auth:ok', 'sidecar:warn', 'extension:ok', 'fb_session:fail:FB_NOT_LOGGED_IN', 'backend:skipped'],
      'No Facebook session was found in this Chrome profile.',
    ],
    [
      'Facebook permission missing',
      {
        checkFbSession: async () => ({
          connected: true,
          loggedIn: false,
          error: 'FB_PERMISSION_MISSING: cookies',
        }),
      },
      ['auth:ok', 'sidecar:warn', 'extension:ok', 'fb_session:fail:FB_PERMISSION_MISSING', 'backend:skipped'],
      "The Tressival extension doesn't have permission to read facebook.com — your Facebook session can't be checked.",
    ],
    [
      'extension cannot reach Facebook',
      { checkFbSession: async () => ({ connected: false, loggedIn: false, error: null }) },
      [
        'auth:ok',
        'sidecar:warn',
        'extension:ok',
        'fb_session:fail:EXTENSION_DISCONNECTED',
        'backend:skipped',
      ],
      "Couldn't reach Facebook through the extension. The extension may be wedged or have lost its session.",
    ],
    [
      'session check rejected with a permission code',
      { checkFbSession: () => Promise.reject('FB_PERMISSION_MISSING') },
      ['auth:ok', 'sidecar:warn', 'extension:ok', 'fb_session:fail:FB_PERMISSION_MISSING', 'backend:skipped'],
      "Extension doesn't have permission to read facebook.com.",
    ],
    [
      'session check rejected as not logged in',
      { checkFbSession: () => Promise.reject(new Error('FB_NOT_LOGGED_IN')) },
      ['auth:ok', 'sidecar:warn', 'extension:ok', 'fb_session:fail:FB_NOT_LOGGED_IN', 'backend:skipped'],
      'Not logged into Facebook in this Chrome profile.',
    ],
    [
      'session check rejected otherwise',
      { checkFbSession: () => Promise.reject('Extension did not respond') },
      [
        'auth:ok',
        'sidecar:warn',
        'extension:ok',
        'fb_session:fail:EXTENSION_DISCONNECTED',
        'backend:skipped',
      ],
      'Extension did not respond',
    ],
  ])('%s', async (_name, over, expected, message) => {
    const r = await runSelfTest(SIGNED_IN, deps(over));
    expect(shape(r)).toEqual(expected);
    expect(r.ok).toBe(false);
    expect(r.firstFailure?.message).toBe(message);
    // Skipped steps carry no timing or text.
    for (const s of r.steps.filter((x) => x.status === 'skipped'))
      expect(Object.keys(s).sort()).toEqual(['id', 'label', 'status']);
  });

  it('a contract violation only warns and the test goes on to the backend', async () => {
    const violation = new IpcContractViolation('check-fb-session', 'response', [], {});
    const r = await runSelfTest(SIGNED_IN, deps({ checkFbSession: () => Promise.reject(violation) }));
    expect(shape(r)).toEqual(['auth:ok', 'sidecar:warn', 'extension:ok', 'fb_session:warn', 'backend:ok']);
    expect(r.steps[3]!.message).toBeUndefined();
    const coded = await runSelfTest(
      SIGNED_IN,
      deps({ getExtensionStatus: () => Promise.reject({ code: 'IPC_CONTRACT_VIOLATION' }) }),
    );
    expect(shape(coded)[2]).toBe('extension:warn');
  });

  it.each<[string, unknown, string | undefined]>([
    ['a running answer', { running: true }, undefined],
    [
      'a stopped answer',
      { running: false },
      'Sidecar not running. Sync can still proceed — only AI features need it.',
    ],
    [
      'a permission refusal',
      new Error('get_sidecar_health not allowed'),
      'Sidecar status unknown (older app build).',
    ],
  ])('sidecar: %s', async (_name, answer, message) => {
    const r = await runSelfTest(
      SIGNED_IN,
      deps({
        getSidecarHealth: () => (answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer)),
      }),
    );
    expect(r.steps[1]!.status).toBe(message ? 'warn' : 'ok');
    expect(r.steps[1]!.message).toBe(message);
  });

  it.each<[string, Partial<SelfTestDeps>, string, string | undefined]>([
    ['404 on the ping path', { fetch: async () => ({ status: 404 }) }, 'ok', undefined],
    ['401', { fetch: async () => ({ status: 401 }) }, 'ok', undefined],
    [
      '500',
      { fetch: async () => ({ status: 500 }) },
      'warn',
      'Backend returned 500. Sync may use stale FB endpoints.',
    ],
    [
      'a network error (cut to 100 characters)',
      { fetch: () => Promise.reject(new TypeError(`Failed to fetch ${'x'.repeat(200)}`)) },
      'warn',
      `Backend probe failed (Failed to fetch ${'x'.repeat(84)}). Sync may use stale FB endpoints.`,
    ],
    [
      'no address anywhere',
      { getConfig: () => Promise.reject('no config'), defaultBackendUrl: () => '' },
      'warn',
      'Backend probe failed (no application server address). Sync may use stale FB endpoints.',
    ],
  ])('backend: %s', async (_name, over, status, message) => {
    const r = await runSelfTest(SIGNED_IN, deps(over));
    expect(r.steps[4]!.status).toBe(status);
    expect(r.steps[4]!.message).toBe(message);
    expect(r.ok).toBe(true);
    expect(r.firstFailure).toBeUndefined();
    if (status === 'warn') expect(r.steps[4]!.fixCode).toBe('BACKEND_UNREACHABLE');
  });

  it('falls back to the built-in address, and aborts a ping that takes longer than 4 s', async () => {
    vi.useFakeTimers();
    try {
      const fetch = vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise<{ status: number }>((_ok, fail) =>
            init.signal?.addEventListener('abort', () =>
              fail(new DOMException('signal is aborted', 'AbortError')),
            ),
          ),
      );
      const run = runSelfTest(SIGNED_IN, deps({ getConfig: async () => ({}), fetch }));
      await vi.advanceTimersByTimeAsync(3_999);
      expect(fetch).toHaveBeenCalledWith('https://builtin.test/api/ping', expect.anything());
      await vi.advanceTimersByTimeAsync(1);
      const r = await run;
      expect(r.steps[4]!.message).toBe(
        'Backend probe failed (signal is aborted). Sync may use stale FB endpoints.',
      );
    } finally {
      vi.useRealTimers();
    }
  });
});
