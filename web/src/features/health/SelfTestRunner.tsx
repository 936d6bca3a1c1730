import { useEffect, useRef } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { self_test, type SelfTest } from '../../shared/health/selfTest';
import { subscribeEvent } from '../../shared/ipc/events';
import type { Unlisten } from '../../shared/ipc/shell';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { handleSelfTestResult, type RecoveryHandlerDeps, type SelfTestTrigger } from './selfTestRecovery';

export const BOOT_DELAY_MS = 3_000;
export const REPROBE_MS = 600_000;
export const FOCUS_DELAY_MS = 200;
export const PERMISSION_STATE_EVENT = 'extension-permission-state';

export interface SelfTestRunnerDeps extends RecoveryHandlerDeps {
  selfTest: SelfTest;
}

const defaultDeps: SelfTestRunnerDeps = {
  selfTest: self_test,
  storage: () => sessionStorage,
  log: (action, metadata) => {
    try {
      eventLogger.log(action, 'diagnostic', null, metadata);
    } catch (error) {
      // A full event buffer must not stop the recovery.
      console.warn('[SelfTestRunner] event log unavailable:', error);
    }
  },
  open: openInBrowser,
};

/** Runs the self-test in the background while signed in and opens the page that fixes a failure. */
export function SelfTestRunner({ deps = defaultDeps }: { deps?: SelfTestRunnerDeps }) {
  const { user, accessToken } = useAuth();
  const depsRef = useRef(deps);
  const bootDone = useRef(false);
  const userId = user?.id ?? null;

  useEffect(() => {
    if (!userId || !accessToken) return;
    const d = depsRef.current;
    let alive = true;
    const run = async (trigger: SelfTestTrigger) => {
      try {
        const result = await d.selfTest({ user: { id: userId }, accessToken });
        if (!alive) return;
        const first = result.firstFailure ?? undefined;
        d.log('app.boot_selftest', {
          trigger,
          ok: result.ok,
          total_ms: result.totalMs,
          first_failure: first?.id,
          first_failure_fix: first?.fixCode,
        });
        handleSelfTestResult(result, trigger, d);
      } catch {
        // A crashed background run has nothing to show.
      }
    };

    let unlisten: Unlisten | null = null;
    subscribeEvent<{ state?: unknown; reason?: unknown } | null>(PERMISSION_STATE_EVENT, (payload) => {
      d.log('app.permission_state_event', { state: payload?.state, reason: payload?.reason });
      void run('permission_event');
    })
      .then((u) => {
        if (alive) unlisten = u;
        else u();
      })
      .catch(() => {
        // Without a shell there are no events to follow.
      });

    const timers: ReturnType<typeof setTimeout>[] = [];
    if (!bootDone.current) {
      timers.push(
        setTimeout(() => {
          bootDone.current = true;
          void run('boot');
        }, BOOT_DELAY_MS),
      );
    }
    const reprobe = setInterval(() => void run('reprobe'), REPROBE_MS);
    const onFocus = () => {
      timers.push(setTimeout(() => void run('focus'), FOCUS_DELAY_MS));
    };
    window.addEventListener('focus', onFocus);
    return () => {
      alive = false;
      unlisten?.();
      for (const t of timers) clearTimeout(t);
      clearInterval(reprobe);
      window.removeEventListener('focus', onFocus);
    };
  }, [userId, accessToken]);

  return null;
}
