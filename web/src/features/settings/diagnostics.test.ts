import { afterEach, describe, expect, it, vi } from 'vitest';

import { diagnosticsReport, runDiagnostics, tokenCheck, type DiagnosticsDeps } from './diagnostics';

const NOW = 1_800_000_000_000;
const b64url = (o: object) =>
  btoa(JSON.stringify(o)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
const token = (claims: object) => `${b64url({ alg: 'none' })}.${b64url(claims)}.sig`;

afterEach(() => vi.useRealTimers());

describe('session token check', () => {
  it.each([
    [null, 'fail', 'Not signed in.'],
    ['abc', 'warn', "Couldn't decode token: malformed JWT"],
    ['a.%%%.c', 'warn', "Couldn't decode token:"],
    [token({ sub: 'x' }), 'warn', 'Token has no exp claim.'],
    [token({ exp: NOW / 1000 - 30 }), 'fail', 'Token expired 30s ago.'],
    [token({ exp: NOW / 1000 + 45 }), 'warn', 'Token expires in 45s — about to refresh.'],
    [token({ exp: NOW / 1000 + 600 }), 'pass', 'Valid for 10 more minute(s).'],
  ])('%s', (t, status, message) => {
    const r = tokenCheck(t, NOW);
    expect(r.status).toBe(status);
    expect(r.message.startsWith(message)).toBe(true);
    expect(r.latencyMs).toBe(0);
  });
});

function deps(overrides: Partial<DiagnosticsDeps> = {}): DiagnosticsDeps {
  return {
    getConfig: async () => ({
      supabaseUrl: 'https://p.test/',
      supabaseAnonKey: 'anon',
      backendUrl: 'https://a.test',
    }),
    getExtensionStatus: async () => ({ connected: true }),
    fetch: vi.fn(async () => new Response('', { status: 200 })) as unknown as typeof fetch,
    accessToken: token({ exp: NOW / 1000 + 3600 }),
    defaultSupabaseUrl: 'https://built-in.test',
    now: () => NOW,
    ...overrides,
  };
}

const byId = <T extends { id: string }>(results: T[]): Record<string, T> =>
  Object.fromEntries(results.map((r) => [r.id, r]));

describe('diagnostics checks', () => {
  it('reads the backend a 404 as reachable and a 503 as failing, with the key header', async () => {
    const fetchFn = vi.fn(
      async (url: string) => new Response('', { status: url.includes('/rest/v1/') ? 404 : 200 }),
    ) as unknown as typeof fetch;
    const ok = byId(await runDiagnostics(deps({ fetch: fetchFn })));
    expect(ok.supabase).toMatchObject({ status: 'pass', message: 'Reachable (0ms)' });
    expect(ok.backend).toMatchObject({ status: 'pass', message: 'Reachable HTTP 200 (0ms)' });
    expect(ok.extension).toMatchObject({ status: 'pass', message: 'Connected (0ms)' });
    const calls = (fetchFn as unknown as { mock: { calls: [string, RequestInit][] } }).mock.calls;
    expect(calls.map((c) => c[0]).sort()).toEqual(['https://a.test/api/health', 'https://p.test/rest/v1/']);
    expect(calls.find((c) => c[0].includes('rest'))![1].headers).toEqual({ apikey: 'anon' });

    const down = byId(
      await runDiagnostics(
        deps({ fetch: (async () => new Response('', { status: 503 })) as unknown as typeof fetch }),
      ),
    );
    expect(down.supabase).toMatchObject({ status: 'fail', message: "Can't reach Supabase: HTTP 503" });
    expect(down.backend).toMatchObject({ status: 'fail', message: "Can't reach backend: HTTP 503" });
  });

  it('falls back to the built-in address, warns without a backend or extension, and fails on bridge errors', async () => {
    const fetchFn = vi.fn(async () => new Response('', { status: 200 })) as unknown as typeof fetch;
    const r = byId(
      await runDiagnostics(
        deps({
          fetch: fetchFn,
          getConfig: async () => Promise.reject(new Error('no shell')),
          getExtensionStatus: async () => ({ connected: false }),
        }),
      ),
    );
    expect((fetchFn as unknown as { mock: { calls: [string][] } }).mock.calls[0]![0]).toBe(
      'https://built-in.test/rest/v1/',
    );
    expect(r.backend).toMatchObject({
      status: 'warn',
      message: 'Backend URL not configured — auth and signup may fail.',
      latencyMs: 0,
    });
    expect(r.extension).toMatchObject({ status: 'warn', message: 'Extension not connected.' });

    const bridge = byId(
      await runDiagnostics(deps({ getExtensionStatus: () => Promise.reject('x'.repeat(300)) })),
    );
    expect(bridge.extension!.message).toBe(`Bridge unreachable: ${'x'.repeat(200)}`);
  });

  it('gives up on a silent bridge and backend after five seconds', async () => {
    vi.useFakeTimers();
    const never = () => new Promise<never>(() => {});
    const pending = runDiagnostics(
      deps({ getExtensionStatus: never, fetch: never as unknown as typeof fetch, now: () => NOW }),
    );
    await vi.advanceTimersByTimeAsync(5_000);
    const r = byId(await pending);
    expect(r.extension!.message).toBe('Bridge unreachable: Extension bridge query timed out');
    expect(r.supabase!.message).toBe("Can't reach Supabase: Supabase didn't respond within 5 seconds");
    expect(r.backend!.message).toBe("Can't reach backend: Backend didn't respond within 5 seconds");
  });

  it('turns a check that throws into an Unknown failure without stopping the others', async () => {
    let calls = 0;
    const results = await runDiagnostics(
      deps({
        now: () => {
          if (calls++ === 0) throw new Error('clock broke');
          return NOW;
        },
      }),
    );
    expect(results[0]).toEqual({
      id: 'extension',
      name: 'Unknown',
      status: 'fail',
      message: 'Check threw: clock broke',
      latencyMs: 0,
    });
    expect(results.slice(1).every((r) => r.name !== 'Unknown')).toBe(true);
  });
});

describe('support report', () => {
  it('lists each check with its mark, latency and, for problems, the suggestion', () => {
    const text = diagnosticsReport(
      [
        {
          id: 'extension',
          name: 'Chrome extension',
          status: 'pass',
          message: 'Connected (12ms)',
          latencyMs: 12,
        },
        {
          id: 'backend',
          name: 'Backend API',
          status: 'warn',
          message: 'Backend URL not configured',
          latencyMs: 0,
        },
        {
          id: 'auth',
          name: 'Session token',
          status: 'fail',
          message: 'Not signed in.',
          suggestion: 'Sign in.',
          latencyMs: 0,
        },
      ],
      new Date(NOW),
    );
    expect(text.split('\n')).toEqual([
      'Tressival — diagnostics report',
      `Generated: ${new Date(NOW).toISOString()}`,
      'Version: 1.2.84',
      '',
      '[✓] Chrome extension: Connected (12ms) (12ms)',
      '[!] Backend API: Backend URL not configured',
      '[✗] Session token: Not signed in.',
      '    → Sign in.',
    ]);
  });
});
