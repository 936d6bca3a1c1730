// A start without a stored session: when the keyring answers soon after the page starts, the first
// render is already the signed-out screen at its own address, where it would otherwise be a spinner and
// then a redirect to that screen.
import { matchPath } from 'react-router-dom';

/** The screens a signed-out agent sees at their own address (AppRoutes); every other one sends them to sign in. */
export const SIGNED_OUT_PATHS = ['/login', '/signup', '/forgot-password', '/reset-password'] as const;
export const SIGN_IN_PATH = '/login';

/** How long the first render waits for the stored session; past it the page starts as it always has. */
export const STORED_SESSION_WAIT_MS = 150;

/** The stored record's text once its read settles within `ms`; `undefined` when the read takes longer. */
export function readWithin(
  read: Promise<string | null>,
  ms: number,
  timers: Pick<typeof globalThis, 'setTimeout' | 'clearTimeout'> = globalThis,
): Promise<string | null | undefined> {
  return new Promise((resolve) => {
    const timer = timers.setTimeout(() => resolve(undefined), ms);
    void read.then((text) => {
      timers.clearTimeout(timer);
      resolve(text);
    });
  });
}

/** Where a start known to be signed out shows its first screen: the same address the redirect would lead to. */
export function signedOutStartPath(pathname: string): string {
  return SIGNED_OUT_PATHS.some((path) => matchPath(path, pathname)) ? pathname : SIGN_IN_PATH;
}
