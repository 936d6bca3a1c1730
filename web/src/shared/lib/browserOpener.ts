// Opens outside addresses in the agent's browser: through the extension first (the Chrome profile
// where the agent is signed in), else through the system's default handler.
import { CHROME_EXTENSIONS_URL, FACEBOOK_HOME_URL } from '../config/settings';
import { ipc_api } from '../ipc/api';
import { SESSION_KEYS } from '../stores/storedKeys';
import { errorText } from './errors';

export const DEDUPE_WINDOW_MS = 30_000;

export interface OpenOutcome {
  outcome: 'opened' | 'deduped' | 'shared_inflight' | 'failed';
  msSinceLast?: number;
  error?: string;
}

const ONCE_PER_SESSION = new Set([FACEBOOK_HOME_URL, CHROME_EXTENSIONS_URL]);
const lastOpened = new Map<string, number>();
const inflight = new Map<string, Promise<OpenOutcome>>();

function sessionKey(url: string): string {
  return `${SESSION_KEYS.browserOpenerSessionOpenedPrefix}${url}`;
}

function openedThisSession(url: string): boolean {
  try {
    return sessionStorage.getItem(sessionKey(url)) === '1';
  } catch {
    return false;
  }
}

async function open(url: string): Promise<void> {
  if (url.startsWith('chrome://')) {
    try {
      await ipc_api.extensionOpenUrl(url);
    } catch (error) {
      console.warn(
        `[browser-opener] extensionOpenUrl failed for ${url}, no shell fallback for chrome:// scheme:`,
        error,
      );
      throw error;
    }
    return;
  }
  try {
    await ipc_api.extensionOpenUrl(url);
    return;
  } catch {
    console.info(`[browser-opener] bridge unavailable for ${url} — falling back to shell::open`);
  }
  try {
    if (url.startsWith('mailto:')) await ipc_api.openMailto(url);
    else await ipc_api.openExternal(url);
  } catch (error) {
    console.error(`[browser-opener] both extension bridge and shell::open failed for ${url}`, error);
    throw error;
  }
}

/** Opens `url` once; repeated clicks within 30 s and concurrent calls share one open. Never rejects. */
export function openInBrowser(url: string): Promise<OpenOutcome> {
  if (ONCE_PER_SESSION.has(url) && openedThisSession(url)) {
    console.info(`[browser-opener] SESSION-DEDUPED ${url}`);
    return Promise.resolve({ outcome: 'deduped' });
  }
  const last = lastOpened.get(url);
  const now = Date.now();
  if (last !== undefined && now - last < DEDUPE_WINDOW_MS) {
    const ms = now - last;
    console.info(`[browser-opener] DEDUPED ${url} — opened ${ms}ms ago (window=${DEDUPE_WINDOW_MS}ms)`);
    return Promise.resolve({ outcome: 'deduped', msSinceLast: ms });
  }
  const running = inflight.get(url);
  if (running) {
    console.info(`[browser-opener] sharing in-flight open for ${url}`);
    return running.then((): OpenOutcome => ({ outcome: 'shared_inflight' }));
  }
  lastOpened.set(url, now);
  const attempt = open(url).then(
    (): OpenOutcome => {
      if (ONCE_PER_SESSION.has(url)) {
        try {
          sessionStorage.setItem(sessionKey(url), '1');
        } catch {
          // Without session storage the address may open again later; harmless.
        }
      }
      return { outcome: 'opened' };
    },
    (error: unknown): OpenOutcome => {
      // A failed open must not swallow the next attempt.
      lastOpened.delete(url);
      return { outcome: 'failed', error: errorText(error) };
    },
  );
  const tracked = attempt.finally(() => inflight.delete(url));
  inflight.set(url, tracked);
  return tracked;
}

export function resetBrowserOpenerForTests(): void {
  lastOpened.clear();
  inflight.clear();
}
