// Short codes behind the QR cards of posts: one per listing (and posting round), stored so that
// the short address can send the buyer on.
import { getBackendProjectUrl, productSiteUrl } from '../config/settings';

const ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
const CODE_LENGTH = 6;
const EXTRA_DRAWS = 5;
export const SHORT_CODE_TIMEOUT_MS = 8_000;

/** Host (and path) of the short links, without a scheme. */
export const shortLinkBase = (
  typeof import.meta.env.VITE_SHORT_LINK_BASE === 'string' &&
  import.meta.env.VITE_SHORT_LINK_BASE.trim() !== ''
    ? import.meta.env.VITE_SHORT_LINK_BASE.trim()
    : productSiteUrl
)
  .replace(/^https?:\/\//, '')
  .replace(/\/+$/, '');

export interface ShortCode {
  code: string;
  qrUrl: string;
  shortUrl: string;
}

export interface ShortCodeListing {
  id?: unknown;
  _roundNumber?: unknown;
}

export function shortCodeKey(listing: ShortCodeListing): string {
  const round = typeof listing._roundNumber === 'number' ? listing._roundNumber : 0;
  return `${String(listing.id ?? '')}__round${round}`;
}

export function drawCode(randomBytes: (n: number) => Uint8Array = defaultRandomBytes): string {
  return [...randomBytes(CODE_LENGTH)].map((b) => ALPHABET[b % ALPHABET.length]).join('');
}

function defaultRandomBytes(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n));
}

export function shortCodeAddress(code: string): ShortCode {
  const shortUrl = `${shortLinkBase}/t/${code}`;
  return { code, qrUrl: `https://${shortUrl}`, shortUrl };
}

export interface ShortCodesResult {
  byKey: Record<string, ShortCode>;
  ok: boolean;
}

export async function createShortCodes(
  listings: readonly ShortCodeListing[],
  agentId: string,
  destinationUrl: string | null | undefined,
  accessToken: string,
  anonKey: string,
  openHouseId?: string | null,
  deps: { fetch?: typeof fetch; randomBytes?: (n: number) => Uint8Array } = {},
): Promise<ShortCodesResult> {
  if (listings.length === 0) return { byKey: {}, ok: true };
  const used = new Set<string>();
  const byKey: Record<string, ShortCode> = {};
  const rows = listings.map((listing) => {
    let code = drawCode(deps.randomBytes);
    for (let i = 0; i < EXTRA_DRAWS && used.has(code); i += 1) code = drawCode(deps.randomBytes);
    used.add(code);
    const key = shortCodeKey(listing);
    const address = shortCodeAddress(code);
    byKey[key] = address;
    return {
      short_code: code,
      agent_id: agentId,
      listing_id: String(listing.id ?? '').replace(/__round\d+$/, ''),
      post_id: listing._roundNumber !== undefined && listing._roundNumber !== null ? key : null,
      open_house_id: openHouseId ?? null,
      destination_url: destinationUrl || address.qrUrl,
    };
  });
  try {
    const response = await (deps.fetch ?? fetch)(`${getBackendProjectUrl()}/rest/v1/tour_short_codes`, {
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
      const body = await response.text().catch(() => '');
      console.error('[short-code] insert failed:', response.status, body);
      return { byKey: {}, ok: false };
    }
    return { byKey, ok: true };
  } catch (error) {
    console.error('[short-code] insert exception:', error);
    return { byKey: {}, ok: false };
  }
}
