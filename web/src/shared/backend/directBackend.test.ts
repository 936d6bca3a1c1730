import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { adoptBackendConfig } from '../config/settings';
import { uploadHeadshot } from '../profile/agentProfileRemote';
import { pullAgentProfile, syncAgentProfile } from './agentProfileSync';
import { createShortCodes, shortCodeKey } from './shortCodes';

interface Seen {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string;
}

// The backend's REST face, answered in process: every request is recorded as the server would see it.
let seen: Seen[] = [];
let answer: (req: Seen) => { status: number; body?: unknown } = () => ({ status: 200, body: [] });

const backendFetch: typeof fetch = async (input, init) => {
  const url = new URL(String(input));
  const headers: Record<string, string> = {};
  new Headers(init?.headers).forEach((v, k) => (headers[k] = v));
  const entry = {
    method: init?.method ?? 'GET',
    url: url.pathname + url.search,
    headers,
    body: typeof init?.body === 'string' ? init.body : '',
  };
  seen.push(entry);
  const { status, body } = answer(entry);
  return new Response(body === undefined ? null : JSON.stringify(body), { status });
};

beforeEach(() => {
  seen = [];
  localStorage.clear();
  adoptBackendConfig({ supabaseUrl: 'https://project.backend.test' });
  vi.stubGlobal('fetch', backendFetch);
});
afterEach(() => vi.unstubAllGlobals());

describe('agent profile on the backend', () => {
  it('fills display and first name from the row and keeps the local brokerage over an empty one', async () => {
    localStorage.setItem(
      'tq_agent_profile',
      JSON.stringify({ firstName: 'Old', brokerage: 'Desert Realty', bookingUrl: 'https://book.test/j' }),
    );
    answer = () => ({
      status: 200,
      body: [
        { user_id: 'u1', display_name: 'Jane', brokerage: '', phone_private: '555-0100', booking_url: null },
      ],
    });
    const merged = await pullAgentProfile('u1', 'tok', 'anon');
    expect(merged).toMatchObject({
      displayName: 'Jane',
      firstName: 'Jane',
      brokerage: 'Desert Realty',
      phone: '555-0100',
      bookingUrl: 'https://book.test/j',
    });
    expect(JSON.parse(localStorage.getItem('tq_agent_profile')!)).toMatchObject({ firstName: 'Jane' });
    expect(seen[0]!.url).toBe('/rest/v1/agent_profiles?user_id=eq.u1&select=*&limit=1');
    expect(seen[0]!.headers).toMatchObject({ apikey: 'anon', authorization: 'Bearer tok' });
  });

  it('pushes the local profile only when the backend has no row and there is something to push', async () => {
    answer = (r) => ({ status: r.method === 'GET' ? 200 : 201, body: r.method === 'GET' ? [] : undefined });
    await syncAgentProfile('u1', 'tok', 'anon', 'jane@x.test');
    expect(seen.map((s) => s.method)).toEqual(['GET']);

    seen = [];
    localStorage.setItem('tq_agent_profile', JSON.stringify({ brokerage: 'Desert Realty' }));
    await syncAgentProfile('u1', 'tok', 'anon', 'jane@x.test');
    expect(seen.map((s) => s.method)).toEqual(['GET', 'POST']);
    expect(seen[1]!.headers.prefer).toBe('resolution=merge-duplicates,return=minimal');
    expect(JSON.parse(seen[1]!.body)).toMatchObject({
      user_id: 'u1',
      brokerage: 'Desert Realty',
      email_private: 'jane@x.test',
    });
  });

  it('gives none for a failure status without touching the profile', async () => {
    localStorage.setItem('tq_agent_profile', JSON.stringify({ firstName: 'Kept' }));
    answer = () => ({ status: 500, body: { message: 'down' } });
    await expect(pullAgentProfile('u1', 'tok', 'anon')).resolves.toBeNull();
    expect(JSON.parse(localStorage.getItem('tq_agent_profile')!)).toEqual({ firstName: 'Kept' });
  });

  it.each([
    [new Blob([new Uint8Array(3.5 * 1024 * 1024)], { type: 'image/png' }), 'Max 3MB photo size'],
    [new Blob([new Uint8Array(10)], { type: 'image/gif' }), 'Use JPG, PNG, or WEBP'],
  ])('refuses a bad photo before any request (%#)', async (file, text) => {
    await expect(uploadHeadshot(file, 'u1', 'tok', 'anon')).rejects.toThrow(text);
    expect(seen).toEqual([]);
  });
});

describe('short codes', () => {
  it('keys each posting round apart, with different codes and the bare listing id in the rows', async () => {
    answer = () => ({ status: 201 });
    // The first draw repeats for the second listing, so it is drawn again.
    const draws = [
      [0, 1, 2, 3, 4, 5],
      [0, 1, 2, 3, 4, 5],
      [10, 11, 12, 13, 14, 15],
    ];
    const result = await createShortCodes(
      [
        { id: 'L1', _roundNumber: 0 },
        { id: 'L1', _roundNumber: 1 },
      ],
      'agent-1',
      null,
      'tok',
      'anon',
      null,
      { randomBytes: () => Uint8Array.from(draws.shift()!) },
    );
    expect(result.ok).toBe(true);
    expect(Object.keys(result.byKey)).toEqual(['L1__round0', 'L1__round1']);
    expect(result.byKey.L1__round0!.code).toBe('012345');
    expect(result.byKey.L1__round1!.code).toBe('ABCDEF');
    expect(result.byKey.L1__round0!.qrUrl).toBe(`https://${result.byKey.L1__round0!.shortUrl}`);
    expect(result.byKey.L1__round0!.shortUrl.endsWith('/t/012345')).toBe(true);
    const rows = JSON.parse(seen[0]!.body) as Record<string, unknown>[];
    expect(rows.map((r) => [r.listing_id, r.post_id])).toEqual([
      ['L1', 'L1__round0'],
      ['L1', 'L1__round1'],
    ]);
    expect(rows[0]!.destination_url).toBe(result.byKey.L1__round0!.qrUrl);
    expect(seen[0]!.headers.prefer).toBe('return=minimal');
  });

  it('reports a refused insert as not ok with no codes, and no listings as ok', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    answer = () => ({ status: 409, body: { message: 'duplicate' } });
    await expect(createShortCodes([{ id: 'L1' }], 'a', 'https://dest.test', 'tok', 'anon')).resolves.toEqual({
      byKey: {},
      ok: false,
    });
    expect(error).toHaveBeenCalledWith('[short-code] insert failed:', 409, '{"message":"duplicate"}');
    expect(JSON.parse(seen[0]!.body)[0]).toMatchObject({
      post_id: null,
      destination_url: 'https://dest.test',
    });
    await expect(createShortCodes([], 'a', null, 'tok', 'anon')).resolves.toEqual({ byKey: {}, ok: true });
    expect(shortCodeKey({ id: 'X' })).toBe('X__round0');
  });
});
