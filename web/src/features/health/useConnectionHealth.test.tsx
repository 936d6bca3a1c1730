import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { useConnectionHealth, type HealthDeps } from './useConnectionHealth';

const auth = vi.hoisted(() => ({ user: { id: 'u1' } as { id: string } | null }));
vi.mock('../../shared/auth/AuthProvider', () => ({ useAuth: () => ({ user: auth.user }) }));

const T0 = 1_800_000_000_000;

function deps(over: Partial<HealthDeps> = {}) {
  return {
    getExtensionStatus: vi.fn(async () => ({ connected: true })),
    getConfig: vi.fn(async () => ({ supabaseAnonKey: 'anon', supabaseUrl: 'https://project.test/' })),
    checkFbSession: vi.fn(async () => ({ connected: true, loggedIn: true })),
    fetch: vi.fn(async () => ({ status: 200 })),
    projectUrl: () => 'https://fallback.test',
    now: () => Date.now(),
    ...over,
  };
}

async function mount(d: ReturnType<typeof deps>) {
  const hook = renderHook(() => useConnectionHealth(d));
  await act(() => vi.advanceTimersByTimeAsync(0));
  return hook;
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  auth.user = { id: 'u1' };
});
afterEach(() => vi.useRealTimers());

describe('useConnectionHealth', () => {
  it('all well: four green probes, the backend asked with the anon key under the project address', async () => {
    const d = deps();
    const { result } = await mount(d);
    expect(result.current).toEqual({
      auth: { status: 'ok', lastCheckedAt: T0, lastOkAt: T0 },
      extension: { status: 'ok', lastCheckedAt: T0, lastOkAt: T0 },
      supabase: { status: 'ok', lastCheckedAt: T0, lastOkAt: T0 },
      fb: { status: 'ok', lastCheckedAt: T0, lastOkAt: T0 },
    });
    expect(d.fetch).toHaveBeenCalledWith(
      'https://project.test/auth/v1/health',
      expect.objectContaining({ method: 'GET', headers: { apikey: 'anon' } }),
    );
  });

  it.each([
    {
      name: 'from the configuration',
      configUrl: 'https://project.test/',
      setting: '',
      asked: 'https://project.test',
    },
    {
      name: 'from the page setting',
      configUrl: '',
      setting: 'https://fallback.test',
      asked: 'https://fallback.test',
    },
    { name: 'nowhere', configUrl: '', setting: '', asked: null },
  ])(
    'takes the backend address $name, and asks nothing without one',
    async ({ configUrl, setting, asked }) => {
      const d = deps({
        getConfig: vi.fn(async () => ({ supabaseAnonKey: 'anon', supabaseUrl: configUrl })),
        projectUrl: () => setting,
      });
      const { result } = await mount(d);
      if (asked) {
        expect(d.fetch).toHaveBeenCalledWith(`${asked}/auth/v1/health`, expect.anything());
        expect(result.current.supabase.status).toBe('ok');
        return;
      }
      expect(d.fetch).not.toHaveBeenCalled();
      expect(result.current.supabase).toMatchObject({
        status: 'unknown',
        error: 'backend address not loaded',
      });
    },
  );

  it('with the extension disconnected the Facebook dot is grey and no session check is made', async () => {
    const d = deps({ getExtensionStatus: vi.fn(async () => ({ connected: false })) });
    const { result } = await mount(d);
    expect(result.current.extension).toMatchObject({ status: 'down', error: 'Extension not connected' });
    expect(result.current.fb).toMatchObject({ status: 'unknown', error: 'Extension required to probe FB' });
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(d.checkFbSession).not.toHaveBeenCalled();
  });

  it('keeps the last success through a failure and follows the extension every 15 s', async () => {
    const getExtensionStatus = vi.fn(async () => ({ connected: true }));
    const { result } = await mount(deps({ getExtensionStatus }));
    getExtensionStatus.mockRejectedValue('bridge stopped');
    await act(() => vi.advanceTimersByTimeAsync(15_000));
    expect(result.current.extension).toEqual({
      status: 'down',
      error: 'bridge stopped',
      lastCheckedAt: T0 + 15_000,
      lastOkAt: T0,
    });
    expect(getExtensionStatus).toHaveBeenCalledTimes(2);
  });

  it.each<[string, () => Promise<{ status: number }>, string, string | undefined]>([
    ['401', async () => ({ status: 401 }), 'ok', undefined],
    ['403', async () => ({ status: 403 }), 'ok', undefined],
    ['404', async () => ({ status: 404 }), 'ok', undefined],
    ['500', async () => ({ status: 500 }), 'warn', 'HTTP 500'],
    ['a network error', () => Promise.reject(new TypeError('Failed to fetch')), 'down', 'Failed to fetch'],
  ])('backend health answering %s', async (_name, fetch, status, error) => {
    const { result } = await mount(deps({ fetch: vi.fn(fetch) }));
    expect(result.current.supabase.status).toBe(status);
    expect(result.current.supabase.error).toBe(error);
  });

  it('stays grey until get-config gives the anon key, then probes', async () => {
    const getConfig = vi.fn(async () => ({}) as { supabaseAnonKey?: string });
    const d = deps({ getConfig });
    const { result } = await mount(d);
    expect(result.current.supabase).toMatchObject({ status: 'unknown', error: 'anon key not loaded' });
    expect(d.fetch).not.toHaveBeenCalled();
    getConfig.mockResolvedValue({ supabaseAnonKey: 'late' });
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(result.current.supabase.status).toBe('ok');
    expect(d.fetch).toHaveBeenCalledWith('https://fallback.test/auth/v1/health', expect.anything());
  });

  it('aborts a backend probe after 5 s', async () => {
    const fetch = vi.fn(
      (_u: string, init: RequestInit) =>
        new Promise<{ status: number }>((_ok, fail) =>
          init.signal?.addEventListener('abort', () => fail(new Error('The operation was aborted.'))),
        ),
    );
    const { result } = await mount(deps({ fetch }));
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(result.current.supabase).toMatchObject({ status: 'down', error: 'The operation was aborted.' });
  });

  it.each<
    [string, { connected: boolean; loggedIn: boolean; error?: string | null }, string, string | undefined]
  >([
    ['connected, not logged in', { connected: true, loggedIn: false }, 'warn', 'Connected, not logged in'],
    [
      'unreachable with an error',
      { connected: false, loggedIn: false, error: 'tab crashed' },
      'down',
      'tab crashed',
    ],
    ['unreachable', { connected: false, loggedIn: false }, 'down', 'FB session not detected'],
  ])('Facebook session %s', async (_name, answer, status, error) => {
    const { result } = await mount(deps({ checkFbSession: vi.fn(async () => answer) }));
    expect(result.current.fb).toMatchObject({ status, error });
  });

  it('signed out: the auth dot is down; results after unmount are dropped', async () => {
    auth.user = null;
    const d = deps();
    const { result, unmount } = await mount(d);
    expect(result.current.auth).toMatchObject({ status: 'down', error: 'Not signed in' });
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    expect(d.getExtensionStatus).toHaveBeenCalledTimes(1);
  });
});
