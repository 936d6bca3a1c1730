// What the background self-test does with a result: open the one page that fixes the first failure,
// at most once per fix code per browser session.
import { CHROME_EXTENSIONS_URL, FACEBOOK_HOME_URL } from '../../shared/config/settings';
import type { SelfTestResult } from '../../shared/health/selfTest';
import { SESSION_KEYS } from '../../shared/stores/storedKeys';

export type SelfTestTrigger = 'boot' | 'reprobe' | 'focus' | 'permission_event';

export const RECOVERY_PAGES: Readonly<Record<string, string>> = {
  EXTENSION_DISCONNECTED: FACEBOOK_HOME_URL,
  FB_NOT_LOGGED_IN: FACEBOOK_HOME_URL,
  FB_PERMISSION_MISSING: CHROME_EXTENSIONS_URL,
};

export interface RecoveryHandlerDeps {
  storage: () => Storage;
  log: (action: string, metadata: Record<string, unknown>) => void;
  open: (url: string) => Promise<unknown>;
}

function keyFor(fixCode: string): string {
  return `${SESSION_KEYS.selftestAutoOpenedPrefix}${fixCode}`;
}

export function handleSelfTestResult(
  result: SelfTestResult,
  trigger: SelfTestTrigger,
  deps: RecoveryHandlerDeps,
): void {
  const failure = result.firstFailure;
  if (!failure) {
    try {
      const storage = deps.storage();
      for (let i = storage.length - 1; i >= 0; i--) {
        const key = storage.key(i);
        if (key?.startsWith(SESSION_KEYS.selftestAutoOpenedPrefix)) storage.removeItem(key);
      }
    } catch {
      // Without session storage there is nothing to clear.
    }
    return;
  }
  const fixCode = failure.fixCode;
  if (!fixCode || !Object.hasOwn(RECOVERY_PAGES, fixCode)) return;
  const url = RECOVERY_PAGES[fixCode]!;
  let seen = false;
  try {
    seen = deps.storage().getItem(keyFor(fixCode)) === '1';
  } catch {
    // Unreadable counts as not set.
  }
  if (seen) return;
  // Set before opening, so an overlapping run does not open it twice.
  try {
    deps.storage().setItem(keyFor(fixCode), '1');
  } catch {
    // Without session storage the page may open again; harmless.
  }
  deps.log('app.auto_opened_recovery_url', { trigger, fix_code: fixCode, url });
  void deps.open(url).catch(() => {});
}
