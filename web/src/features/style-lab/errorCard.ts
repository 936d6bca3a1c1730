// Texts of the error card: what went wrong and a hint at what to do.

const HINTS: readonly [readonly string[], string][] = [
  [['401', 'unauthorized'], 'Your session may have expired. Try signing out and back in.'],
  [['network', 'fetch', 'econn'], 'Check your internet connection.'],
  [['timed out', 'timeout'], 'The request took too long. Try again — the service may be slow.'],
  [['rate limit', '429'], "You're sending requests too fast. Wait a minute and try again."],
  [
    ['circuit breaker', 'is open'],
    "We're temporarily backing off because of repeated failures. Try in 60 seconds.",
  ],
];

export function errorHint(text: string): string | null {
  const lower = text.toLowerCase();
  for (const [needles, hint] of HINTS) if (needles.some((n) => lower.includes(n))) return hint;
  return null;
}

export function thrownText(error: unknown): string {
  if (error instanceof Error) return error.message || error.name || 'Unknown error';
  if (typeof error === 'string') return error;
  if (typeof error === 'number' || typeof error === 'boolean') return String(error);
  try {
    const json = JSON.stringify(error);
    return json === undefined ? String(error) : json;
  } catch {
    return `Unserializable error (${typeof error})`;
  }
}
