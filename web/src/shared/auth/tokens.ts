/** Milliseconds since the epoch at which a JWT access token expires, or null when unreadable. */
export function tokenExpiry(accessToken: string | null | undefined): number | null {
  if (!accessToken) return null;
  const parts = accessToken.split('.');
  if (parts.length < 2) return null;
  try {
    let payload = parts[1]!.replace(/-/g, '+').replace(/_/g, '/');
    while (payload.length % 4 !== 0) payload += '=';
    const claims: unknown = JSON.parse(atob(payload));
    if (claims && typeof claims === 'object' && typeof (claims as { exp?: unknown }).exp === 'number') {
      return (claims as { exp: number }).exp * 1000;
    }
    return null;
  } catch {
    return null;
  }
}

const AUTH_ERROR_MARKERS = [
  '401',
  '403',
  'unauthorized',
  'invalid jwt',
  'jwt expired',
  'expired',
  'revoked',
  'invalid token',
];

/** True when a failure means the credentials themselves were refused (not a network problem). */
export function isAuthError(error: unknown): boolean {
  let text: string;
  if (error instanceof Error) text = error.message;
  else if (
    error &&
    typeof error === 'object' &&
    typeof (error as { message?: unknown }).message === 'string'
  ) {
    text = (error as { message: string }).message;
  } else text = String(error);
  const lower = text.toLowerCase();
  return AUTH_ERROR_MARKERS.some((marker) => lower.includes(marker));
}
