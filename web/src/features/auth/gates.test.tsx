import { fireEvent, screen, waitFor } from '@testing-library/react';

import { adoptBackendConfig } from '../../shared/config/settings';
import { baseShell, renderApp } from '../../test/renderApp';
import { missingProfileFields, resetProfilePromptForTests } from './ProfileSetupPrompt';
import { acceptanceRow, buildAcceptance, contentHash, resendPendingTerms } from './termsAcceptance';
import { CONSENT_TEXT, termsContent } from './termsContent';
import { hasReadToEnd } from './TermsGate';

const USER_ID = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';

beforeEach(() => {
  localStorage.clear();
  for (const level of ['info', 'warn', 'error'] as const)
    vi.spyOn(console, level).mockImplementation(() => {});
});

describe('terms gate', () => {
  it('counts the body as read at its end, or when there is nothing to scroll', () => {
    expect(hasReadToEnd({ scrollTop: 0, clientHeight: 500, scrollHeight: 504 })).toBe(true);
    expect(hasReadToEnd({ scrollTop: 0, clientHeight: 500, scrollHeight: 900 })).toBe(false);
    expect(hasReadToEnd({ scrollTop: 376, clientHeight: 500, scrollHeight: 900 })).toBe(true);
    expect(hasReadToEnd({ scrollTop: 375, clientHeight: 500, scrollHeight: 900 })).toBe(false);
  });

  it('with a short body enables the button as soon as the box is checked', async () => {
    await renderApp('/', { signedIn: true, termsAccepted: false });
    const agree = await screen.findByRole('button', { name: 'I Agree & Continue' });
    expect(agree).toBeDisabled();
    fireEvent.click(screen.getByRole('checkbox'));
    expect(agree).toBeEnabled();
  });

  it('accepted offline: closes, stores the version and leaves a pending record without secrets', async () => {
    const fetchMock = vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('Failed to fetch'));
    await renderApp('/', { signedIn: true, termsAccepted: false });
    fireEvent.click(await screen.findByRole('checkbox'));
    fireEvent.click(screen.getByRole('button', { name: 'I Agree & Continue' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'I Agree & Continue' })).toBeNull());
    expect(localStorage.getItem('tq_terms_accepted_version')).toBe('2026-06-04');
    // The pending record is written once the failed request has come back.
    await waitFor(() => expect(localStorage.getItem('tq_tos_pending')).not.toBeNull());
    const pending = JSON.parse(localStorage.getItem('tq_tos_pending')!) as Record<string, unknown>;
    expect(pending).toMatchObject({
      userId: USER_ID,
      termsVersion: '2026-06-04',
      appVersion: '1.2.84',
      consentText: CONSENT_TEXT,
      accountRole: 'individual',
    });
    expect(pending.contentHash).toMatch(/^[0-9a-f]{64}$/);
    expect(JSON.stringify(pending)).not.toMatch(/access_token|anon|rt-/);
    // Other calls (the connection-health probe, the profile pull) may come first.
    const [url, init] = fetchMock.mock.calls.find(([u]) => String(u).includes('/rest/v1/tos_')) as [
      string,
      RequestInit,
    ];
    expect(url).toBe('https://project.example/rest/v1/tos_acceptances');
    expect(init.headers).toMatchObject({ apikey: 'anon', Prefer: 'return=minimal' });
  });

  it('posts the acceptance row and leaves nothing pending when the backend takes it', async () => {
    const fetchMock = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(null, { status: 201 }));
    await renderApp('/', { signedIn: true, termsAccepted: false });
    fireEvent.click(await screen.findByRole('checkbox'));
    fireEvent.click(screen.getByRole('button', { name: 'I Agree & Continue' }));
    const tosCall = () => fetchMock.mock.calls.find(([u]) => String(u).includes('/rest/v1/tos_acceptances'));
    await waitFor(() => expect(tosCall()).toBeDefined());
    await waitFor(() => expect(screen.queryByRole('checkbox')).toBeNull());
    expect(localStorage.getItem('tq_tos_pending')).toBeNull();
    const row = JSON.parse((tosCall()![1] as RequestInit).body as string) as Record<string, unknown>;
    expect(Object.keys(row)).toEqual([
      'user_id',
      'terms_version',
      'app_version',
      'user_email',
      'accepted_documents',
      'consent_text',
      'content_hash',
      'terms_content',
      'signature_method',
      'account_role',
      'user_agent',
      'accepted_at',
    ]);
  });

  it('hashes the content record as 64 lower-case hex digits of its JSON text', async () => {
    const content = termsContent('leader');
    expect(Object.keys(content)).toEqual([
      'version',
      'accountRole',
      'responsibilityPoints',
      'termsSections',
      'documents',
      'consentLabel',
      'signatureMethod',
    ]);
    expect(content.termsSections).toHaveLength(12);
    expect(content.termsSections[9]!.paragraphs.at(-1)).toMatch(
      /^The desktop app is designed to update itself automatically/,
    );
    const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(JSON.stringify(content)));
    const hex = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
    await expect(contentHash(content)).resolves.toBe(hex);
  });
});

describe('terms acceptance per agent', () => {
  const V = '2026-06-04';
  const OTHER = 'b2a9d0c4-1111-4c8a-9a55-2f9f7f0d3a12';
  it.each([
    {
      name: 'a machine-wide acceptance of an older build counts for the first agent',
      machine: V,
      byUser: null,
      pending: null,
      gate: false,
      after: { [USER_ID]: V },
    },
    {
      name: 'a machine-wide acceptance claimed by another agent does not count',
      machine: V,
      byUser: { [OTHER]: V },
      pending: null,
      gate: true,
      after: { [OTHER]: V },
    },
    {
      name: 'a machine-wide acceptance still pending for another agent does not count',
      machine: V,
      byUser: null,
      pending: OTHER,
      gate: true,
      after: null,
    },
    {
      name: "the agent's own acceptance counts",
      machine: null,
      byUser: { [OTHER]: V, [USER_ID]: V },
      pending: null,
      gate: false,
      after: { [OTHER]: V, [USER_ID]: V },
    },
    {
      name: 'an acceptance of an older version does not',
      machine: null,
      byUser: { [USER_ID]: '2025-01-01' },
      pending: null,
      gate: true,
      after: { [USER_ID]: '2025-01-01' },
    },
  ])('$name', async ({ machine, byUser, pending, gate, after }) => {
    if (machine) localStorage.setItem('tq_terms_accepted_version', machine);
    if (byUser) localStorage.setItem('tq_terms_accepted_by_user', JSON.stringify(byUser));
    if (pending) localStorage.setItem('tq_tos_pending', JSON.stringify({ userId: pending }));
    await renderApp('/', { signedIn: true, termsAccepted: false });
    await screen.findByRole('button', { name: 'Sign Out' });
    if (gate) expect(await screen.findByRole('button', { name: 'I Agree & Continue' })).toBeInTheDocument();
    else expect(screen.queryByRole('button', { name: 'I Agree & Continue' })).toBeNull();
    expect(JSON.parse(localStorage.getItem('tq_terms_accepted_by_user') ?? 'null')).toEqual(after);
  });

  it("a second agent's acceptance is recorded for that agent and leaves the first one's in place", async () => {
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('Failed to fetch'));
    localStorage.setItem('tq_terms_accepted_version', V);
    localStorage.setItem('tq_tos_pending', JSON.stringify({ userId: OTHER }));
    await renderApp('/', { signedIn: true, termsAccepted: false });
    fireEvent.click(await screen.findByRole('checkbox'));
    fireEvent.click(screen.getByRole('button', { name: 'I Agree & Continue' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'I Agree & Continue' })).toBeNull());
    expect(JSON.parse(localStorage.getItem('tq_terms_accepted_by_user')!)).toEqual({
      [OTHER]: V,
      [USER_ID]: V,
    });
  });
});

describe('pending acceptance', () => {
  beforeEach(() => adoptBackendConfig({ supabaseUrl: 'https://project.example' }));

  async function pendingFor(userId: string) {
    const a = await buildAcceptance(userId, 'a@b.co', 'individual', new Date('2026-01-02T03:04:05Z'));
    localStorage.setItem('tq_tos_pending', JSON.stringify(a));
    return a;
  }

  it('is delivered at the next session of the same user and then removed', async () => {
    const a = await pendingFor('u1');
    const fetchMock = vi.fn(async () => new Response(null, { status: 201 }));
    await resendPendingTerms(
      { userId: 'u1', accessToken: 'tok', anonKey: 'anon' },
      fetchMock as unknown as typeof fetch,
    );
    expect(localStorage.getItem('tq_tos_pending')).toBeNull();
    const body = JSON.parse((fetchMock.mock.calls[0] as unknown as [string, RequestInit])[1].body as string);
    expect(body).toEqual(JSON.parse(JSON.stringify(acceptanceRow(a))));
    expect(body.accepted_at).toBe('2026-01-02T03:04:05.000Z');
  });

  it("is left alone for another user's session, and kept when delivery fails", async () => {
    await pendingFor('u1');
    const fetchMock = vi.fn(async () => new Response('nope', { status: 500 }));
    await resendPendingTerms(
      { userId: 'u2', accessToken: 'tok', anonKey: 'anon' },
      fetchMock as unknown as typeof fetch,
    );
    expect(fetchMock).not.toHaveBeenCalled();
    await resendPendingTerms(
      { userId: 'u1', accessToken: 'tok', anonKey: 'anon' },
      fetchMock as unknown as typeof fetch,
    );
    expect(localStorage.getItem('tq_tos_pending')).not.toBeNull();
  });
});

describe('profile prompt', () => {
  beforeEach(() => resetProfilePromptForTests());

  it.each([
    [{}, ['name', 'license', 'brokerage', 'brokerageLicense']],
    [{ displayName: 'Jane' }, ['license', 'brokerage', 'brokerageLicense']],
    [{ firstName: ' ', lastName: 'Agent', licenseNumber: 'L', brokerage: 'B', brokerageLicense: 'BL' }, []],
  ])('finds the missing fields of %j', (profile, missing) => {
    expect(missingProfileFields(profile)).toEqual(missing);
  });

  it('goes away once a saved profile fills all four fields', async () => {
    await renderApp('/', { signedIn: true, profile: { displayName: 'Jane' } });
    expect(await screen.findByText('One quick setup step before you post')).toBeInTheDocument();
    localStorage.setItem(
      'tq_agent_profile',
      JSON.stringify({ displayName: 'Jane', licenseNumber: 'L', brokerage: 'B', brokerageLicense: 'BL' }),
    );
    window.dispatchEvent(new CustomEvent('agent-profile-updated'));
    await waitFor(() => expect(screen.queryByText('One quick setup step before you post')).toBeNull());
  });

  it('opens the profile tab of Settings and stays aside until the page loads again', async () => {
    await renderApp('/', { signedIn: true, profile: {}, shell: baseShell() });
    const seen: unknown[] = [];
    window.addEventListener('open-settings', (e) => seen.push((e as CustomEvent).detail), { once: true });
    fireEvent.click(await screen.findByRole('button', { name: 'Open Settings' }));
    expect(seen).toEqual([{ tab: 'profile' }]);
    expect(screen.queryByText('One quick setup step before you post')).toBeNull();
    window.dispatchEvent(new Event('focus'));
    expect(screen.queryByText('One quick setup step before you post')).toBeNull();
  });

  it.each(["I'll do this later", 'Open Settings'])(
    'stays put aside after "%s" through a new sign-in in the same page load',
    async (choice) => {
      const first = await renderApp('/', { signedIn: true, profile: {} });
      fireEvent.click(await screen.findByRole('button', { name: choice }));
      expect(screen.queryByText('One quick setup step before you post')).toBeNull();
      first.unmount();
      await renderApp('/', { signedIn: true, profile: {} });
      await screen.findByRole('button', { name: 'Sign Out' });
      expect(screen.queryByText('One quick setup step before you post')).toBeNull();
    },
  );
});
