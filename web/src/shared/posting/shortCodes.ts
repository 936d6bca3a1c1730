// Tour short codes behind the QR cards of posts: one code per post, stored in the backend's
// `tour_short_codes` so that the short address leads the buyer to the agent's booking page.
import { getBackendProjectUrl, productSiteUrl } from '../config/settings';

export const SHORT_CODE_TIMEOUT_MS = 8_000;
const ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
const CODE_LENGTH = 6;
const REDRAWS = 5;

export interface ShortCode {
  code: string;
  qrUrl: string;
  shortUrl: string;
}

export interface ShortCodesResult {
  byKey: Record<string, ShortCode>;
  ok: boolean;
}

/** The short-link base (the product site), without a scheme. */
export function shortLinkBase(): string {
  return productSiteUrl.replace(/^https?:\/\//, '').replace(/\/+$/, '');
}

function drawCode(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(CODE_LENGTH));
  return Array.from(bytes, (b) => ALPHABET[b % ALPHABET.length]).join('');
}

export function shortCodeKey(listing: Record<string, unknown>): string {
  const round = typeof listing._roundNumber === 'number' ? listing._roundNumber : 0;
  return `${String(listing.id)}__round${round}`;
}

export async function createShortCodes(
  listings: readonly Record<string, unknown>[],
  agentId: string,
  destination: string | null | undefined,
  accessToken: string,
  anonKey: string,
  openHouseId?: string | null,
): Promise<ShortCodesResult> {
  if (listings.length === 0) return { byKey: {}, ok: true };
  const used = new Set<string>();
  const byKey: Record<string, ShortCode> = {};
  const rows = listings.map((listing) => {
    let code = drawCode();
    for (let i = 0; i < REDRAWS && used.has(code); i++) code = drawCode();
    used.add(code);
    const shortUrl = `${shortLinkBase()}/t/${code}`;
    const entry = { code, qrUrl: `https://${shortUrl}`, shortUrl };
    const key = shortCodeKey(listing);
    byKey[key] = entry;
    return {
      short_code: code,
      agent_id: agentId,
      listing_id: String(listing.id).replace(/__round\d+$/, ''),
      post_id: typeof listing._roundNumber === 'number' ? key : null,
      open_house_id: openHouseId ?? null,
      destination_url: destination || entry.qrUrl,
    };
  });
  try {
    const response = await fetch(`${getBackendProjectUrl()}/rest/v1/tour_short_codes`, {
      method: 'POST',
      headers: {
        apikey: anonKey,
        Authorization: `Bearer ${accessToken}`,
        'Content-Type': 'application/json',
        Prefer: 'return=minimal',
      },
      body: JSON.stringify(rows),
      signal: AbortSignal.timeout(SHORT_CODE_TIMEOUT_MS),
    });
    if (!response.ok) {
      console.error('[short-code] insert failed:', response.status, await response.text().catch(() => ''));
      return { byKey: {}, ok: false };
    }
    return { byKey, ok: true };
  } catch (error) {
    console.error('[short-code] insert exception:', error);
    return { byKey: {}, ok: false };
  }
}
