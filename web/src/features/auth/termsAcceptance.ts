// Clickwrap acceptances: recorded in the backend's `tos_acceptances`, kept aside under
// `tq_tos_pending` until delivered.
import { APP_VERSION, getBackendProjectUrl } from '../../shared/config/settings';
import { errorText } from '../../shared/lib/errors';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import {
  CONSENT_TEXT,
  SIGNATURE_METHOD,
  TERMS_VERSION,
  termsContent,
  type AccountRole,
  type TermsContent,
} from './termsContent';

export interface TermsAcceptance {
  userId: string;
  email: string | null;
  termsVersion: string;
  appVersion: string;
  acceptedDocuments: { label: string; url: string }[];
  consentText: string;
  contentHash: string;
  termsContent: TermsContent;
  signatureMethod: string;
  accountRole: AccountRole;
  acceptedAt: string;
}

export async function contentHash(content: TermsContent): Promise<string> {
  const bytes = new TextEncoder().encode(JSON.stringify(content));
  const digest = await crypto.subtle.digest('SHA-256', bytes);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

export async function buildAcceptance(
  userId: string,
  email: string | null,
  role: AccountRole,
  acceptedAt: Date,
): Promise<TermsAcceptance> {
  const content = termsContent(role);
  let hash = '';
  try {
    hash = await contentHash(content);
  } catch {
    // Without a digest the acceptance is still recorded, with an empty hash.
  }
  return {
    userId,
    email,
    termsVersion: TERMS_VERSION,
    appVersion: APP_VERSION,
    acceptedDocuments: content.documents,
    consentText: CONSENT_TEXT,
    contentHash: hash,
    termsContent: content,
    signatureMethod: SIGNATURE_METHOD,
    accountRole: role,
    acceptedAt: acceptedAt.toISOString(),
  };
}

export function acceptanceRow(a: Partial<TermsAcceptance>): Record<string, unknown> {
  const row: Record<string, unknown> = {
    user_id: a.userId,
    terms_version: a.termsVersion,
    app_version: a.appVersion,
    user_email: a.email ?? null,
    accepted_documents: a.acceptedDocuments,
    consent_text: a.consentText,
    content_hash: a.contentHash || null,
    terms_content: a.termsContent ?? null,
    signature_method: a.signatureMethod ?? null,
    account_role: a.accountRole ?? null,
    user_agent: typeof navigator !== 'undefined' ? navigator.userAgent : null,
  };
  if (a.acceptedAt) row.accepted_at = a.acceptedAt;
  return row;
}

export type PostOutcome = { ok: true } | { ok: false; error: string };

export async function postAcceptance(
  acceptance: Partial<TermsAcceptance>,
  accessToken: string,
  anonKey: string,
  fetchImpl: typeof fetch = fetch,
): Promise<PostOutcome> {
  const base = getBackendProjectUrl();
  // Without the backend's address the row would go to the page's own origin.
  if (!base) return { ok: false, error: 'Backend address unknown' };
  try {
    const response = await fetchImpl(`${base}/rest/v1/tos_acceptances`, {
      method: 'POST',
      headers: {
        apikey: anonKey,
        Authorization: `Bearer ${accessToken}`,
        'Content-Type': 'application/json',
        Prefer: 'return=minimal',
      },
      body: JSON.stringify(acceptanceRow(acceptance)),
    });
    if (response.ok) return { ok: true };
    const body = await response.text().catch(() => '');
    return { ok: false, error: `HTTP ${response.status} ${body}`.trim() };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}

export function storePending(acceptance: TermsAcceptance): void {
  try {
    localStorage.setItem(STORED_KEYS.tosPending, JSON.stringify(acceptance));
  } catch {
    // Nowhere to keep it: the backend record is lost, the local acceptance stands.
  }
}

/** Re-sends the pending acceptance of this user; another user's record is left alone. */
export async function resendPendingTerms(
  { userId, accessToken, anonKey }: { userId: string; accessToken: string; anonKey: string },
  fetchImpl: typeof fetch = fetch,
): Promise<void> {
  let pending: Partial<TermsAcceptance> | null;
  try {
    const raw = localStorage.getItem(STORED_KEYS.tosPending);
    pending = raw ? (JSON.parse(raw) as Partial<TermsAcceptance>) : null;
  } catch {
    return;
  }
  if (!pending || typeof pending !== 'object' || pending.userId !== userId) return;
  const outcome = await postAcceptance(pending, accessToken, anonKey, fetchImpl);
  if (outcome.ok) localStorage.removeItem(STORED_KEYS.tosPending);
}
