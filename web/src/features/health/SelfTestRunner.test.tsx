import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { FakeShell } from '../../test/fakeShell';
import type { SelfTestResult } from '../../shared/health/selfTest';
import { setShellForTests } from '../../shared/ipc/shell';
import { SelfTestRunner, type SelfTestRunnerDeps } from './SelfTestRunner';
import { handleSelfTestResult } from './selfTestRecovery';

const auth = vi.hoisted(() => ({
  user: { id: 'u1' } as { id: string } | null,
  accessToken: 'at1' as string | null,
}));
vi.mock('../../shared/auth/AuthProvider', () => ({ useAuth: () => auth }));

const FB = 'https://www.facebook.com/';
const PASS: SelfTestResult = { ok: true, totalMs: 9 };
const fail = (id: string, fixCode: string): SelfTestResult => ({
  ok: false,
  firstFailure: { id, fixCode },
  totalMs: 9,
});

function recoveryDeps() {
  return { storage: () => sessionStorage, log: vi.fn(), open: vi.fn(async () => ({ outcome: 'opened' })) };
}

beforeEach(() => {
  sessionStorage.clear();
  auth.user = { id: 'u1' };
  auth.accessToken = 'at1';
});

describe('handling a self-test result', () => {
  it('opens the fixing page once per fix code per browser session, until a passing run clears it', () => {
    const d = recoveryDeps();
    handleSelfTestResult(fail('extension', 'EXTENSION_DISCONNECTED'), 'boot', d);
    handleSelfTestResult(fail('extension', 'EXTENSION_DISCONNECTED'), 'reprobe', d);
    expect(d.open).toHaveBeenCalledTimes(1);
    expect(d.open).toHaveBeenCalledWith(FB);
    expect(d.log).toHaveBeenCalledWith('app.auto_opened_recovery_url', {
      trigger: 'boot',
      fix_code: 'EXTENSION_DISCONNECTED',
      url: FB,
    });
    sessionStorage.setItem('tq_listings_tab', 'all');
    handleSelfTestResult(PASS, 'focus', d);
    expect(sessionStorage.getItem('tq_boot_selftest_auto_opened_EXTENSION_DISCONNECTED')).toBeNull();
    expect(sessionStorage.getItem('tq_listings_tab')).toBe('all');
    handleSelfTestResult(fail('extension', 'EXTENSION_DISCONNECTED'), 'focus', d);
    expect(d.open).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['FB_NOT_LOGGED_IN', FB],
    ['FB_PERMISSION_MISSING', 'chrome://extensions/'],
    ['SIGN_IN_REQUIRED', null],
    ['BACKEND_UNREACHABLE', null],
    ['toString', null],
  ])('%s opens %s', (fixCode, url) => {
    const d = recoveryDeps();
    handleSelfTestResult(fail('x', fixCode), 'boot', d);
    if (url) expect(d.open).toHaveBeenCalledWith(url);
    else expect(d.open).not.toHaveBeenCalled();
  });

  it('treats unusable session storage as "not opened yet" and still opens', () => {
    const d = {
      ...recoveryDeps(),
      storage: () => {
        throw new Error('denied');
      },
    };
    expect(() => handleSelfTestResult(fail('fb_session', 'FB_NOT_LOGGED_IN'), 'boot', d)).not.toThrow();
    expect(d.open).toHaveBeenCalledTimes(1);
  });
});

describe('SelfTestRunner', () => {
  let shell: FakeShell;
  let deps: SelfTestRunnerDeps & { selfTest: ReturnType<typeof vi.fn>; log: ReturnType<typeof vi.fn> };

  beforeEach(() => {
    vi.useFakeTimers();
    shell = new FakeShell();
    setShellForTests(shell);
    deps = { ...recoveryDeps(), selfTest: vi.fn(async () => PASS) };
  });
  afterEach(() => {
    vi.useRealTimers();
    setShellForTests(null);
  });

  const triggers = () =>
    deps.log.mock.calls.filter(([a]) => a === 'app.boot_selftest').map(([, m]) => m.trigger);

  it('runs at boot after 3 s, every 10 minutes and 200 ms after focus; boot only once per mount', async () => {
    const view = render(<SelfTestRunner deps={deps} />);
    await act(() => vi.advanceTimersByTimeAsync(2_999));
    expect(deps.selfTest).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(deps.selfTest).toHaveBeenCalledWith({ user: { id: 'u1' }, accessToken: 'at1' });
    expect(deps.log).toHaveBeenCalledWith('app.boot_selftest', {
      trigger: 'boot',
      ok: true,
      total_ms: 9,
      first_failure: undefined,
      first_failure_fix: undefined,
    });
    auth.accessToken = 'at2';
    view.rerender(<SelfTestRunner deps={deps} />);
    window.dispatchEvent(new Event('focus'));
    await act(() => vi.advanceTimersByTimeAsync(200));
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    expect(triggers()).toEqual(['boot', 'focus', 'reprobe']);
    expect(deps.selfTest).toHaveBeenLastCalledWith({ user: { id: 'u1' }, accessToken: 'at2' });
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(600_000));
    expect(triggers()).toHaveLength(3);
    expect(shell.listenerCount('extension-permission-state')).toBe(0);
  });

  it('runs on a permission-state event and opens the fixing page', async () => {
    deps.selfTest.mockResolvedValue(fail('fb_session', 'FB_PERMISSION_MISSING'));
    render(<SelfTestRunner deps={deps} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    shell.fire('extension-permission-state', { state: 'missing', reason: 'host_permission_removed' });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(deps.log).toHaveBeenCalledWith('app.permission_state_event', {
      state: 'missing',
      reason: 'host_permission_removed',
    });
    expect(triggers()).toEqual(['permission_event']);
    expect(deps.open).toHaveBeenCalledWith('chrome://extensions/');
  });

  it('does nothing while signed out, and ignores a crashing run', async () => {
    auth.user = null;
    const view = render(<SelfTestRunner deps={deps} />);
    await act(() => vi.advanceTimersByTimeAsync(700_000));
    expect(deps.selfTest).not.toHaveBeenCalled();
    auth.user = { id: 'u1' };
    deps.selfTest.mockRejectedValue(new Error('boom'));
    view.rerender(<SelfTestRunner deps={deps} />);
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    expect(deps.selfTest).toHaveBeenCalledTimes(1);
    expect(deps.log).not.toHaveBeenCalled();
  });
});
