// The self-healing pre-flight: runs the self-test before a posting run and, for the failures the
// agent fixes in the browser, opens the page that fixes them and re-checks until the chain works.
import { CHROME_EXTENSIONS_URL, FACEBOOK_HOME_URL } from '../config/settings';
import { subscribeEvent } from '../ipc/events';
import type { Unlisten } from '../ipc/shell';
import { openInBrowser } from '../lib/browserOpener';
import { self_test, type SelfTestArgs, type SelfTestResult } from '../health/selfTest';
import { eventLogger } from '../telemetry/eventLogger';

export const PREFLIGHT_TIMEOUT_MS = 60_000;
export const PREFLIGHT_POLL_MS = 2_000;
const WAKE_CHECK_MS = 100;

export type PreflightProgress =
  | { kind: 'probing' }
  | { kind: 'healing'; fixCode: string; elapsedMs: number }
  | { kind: 'healed'; elapsedMs: number }
  | { kind: 'failed'; fixCode: string; elapsedMs: number };

export interface PreflightOptions {
  user: SelfTestArgs['user'];
  accessToken: string | null;
  source: string;
  onProgress?: (progress: PreflightProgress) => void;
  timeoutMs?: number;
  pollIntervalMs?: number;
}

const HEALABLE: Readonly<Record<string, string>> = {
  FB_NOT_LOGGED_IN: FACEBOOK_HOME_URL,
  EXTENSION_DISCONNECTED: FACEBOOK_HOME_URL,
  FB_PERMISSION_MISSING: CHROME_EXTENSIONS_URL,
};

function log(action: string, metadata: Record<string, unknown>): void {
  try {
    eventLogger.log(action, 'diagnostic', null, metadata);
  } catch {
    // Logging never changes the outcome.
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function selfHealingPreflight(options: PreflightOptions): Promise<SelfTestResult> {
  const { user, accessToken, source, onProgress } = options;
  const timeoutMs = options.timeoutMs ?? PREFLIGHT_TIMEOUT_MS;
  const pollMs = options.pollIntervalMs ?? PREFLIGHT_POLL_MS;
  const report = (p: PreflightProgress) => {
    try {
      onProgress?.(p);
    } catch {
      // A faulty listener must not stop the check.
    }
  };
  const started = Date.now();
  const elapsed = () => Date.now() - started;

  report({ kind: 'probing' });
  let result = await self_test({ user, accessToken });
  if (result.ok || !result.firstFailure) {
    report({ kind: 'healed', elapsedMs: 0 });
    return result;
  }
  let fixCode = result.firstFailure.fixCode ?? 'UNKNOWN';
  const url = HEALABLE[fixCode];
  if (!url) {
    report({ kind: 'failed', fixCode, elapsedMs: elapsed() });
    return result;
  }
  await openInBrowser(url);
  log('autoheal.opened_recovery_url', { source, fix_code: fixCode, url });

  let woken = false;
  let unlisten: Unlisten | null = null;
  try {
    try {
      unlisten = await subscribeEvent('extension-permission-state', () => {
        woken = true;
      });
    } catch {
      // Without the event the poll interval alone drives the re-checks.
    }
    while (elapsed() < timeoutMs) {
      report({ kind: 'healing', fixCode, elapsedMs: elapsed() });
      const waitStart = Date.now();
      while (!woken && Date.now() - waitStart < pollMs && elapsed() < timeoutMs) {
        await sleep(WAKE_CHECK_MS);
      }
      woken = false;
      result = await self_test({ user, accessToken });
      if (result.ok || !result.firstFailure) {
        log('autoheal.healed', { source, fix_code: fixCode, elapsed_ms: elapsed() });
        report({ kind: 'healed', elapsedMs: elapsed() });
        return result;
      }
      const next = result.firstFailure.fixCode ?? 'UNKNOWN';
      if (next !== fixCode && HEALABLE[next]) {
        log('autoheal.code_shifted', { source, from_fix_code: fixCode, to_fix_code: next });
        fixCode = next;
      }
    }
    log('autoheal.timed_out', { source, fix_code: fixCode, elapsed_ms: elapsed() });
    report({ kind: 'failed', fixCode, elapsedMs: elapsed() });
    return result;
  } finally {
    unlisten?.();
  }
}
