import { adoptBackendConfig } from '../config/settings';
import { createShortCodes } from './shortCodes';

afterEach(() => vi.restoreAllMocks());

describe('tour short codes', () => {
  it('stores one code per post and answers them by post key', async () => {
    adoptBackendConfig({ supabaseUrl: 'https://project.example' });
    const fetch = vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response(null, { status: 201 }));
    const posts = [{ id: 'a', _roundNumber: 0 }, { id: 'a', _roundNumber: 1 }, { id: 'b' }];
    const { ok, byKey } = await createShortCodes(
      posts,
      'agent-1',
      'https://book.example/jane',
      'tok',
      'anon',
    );
    expect(ok).toBe(true);
    expect(Object.keys(byKey)).toEqual(['a__round0', 'a__round1', 'b__round0']);
    const codes = Object.values(byKey).map((c) => c.code);
    expect(new Set(codes).size).toBe(3);
    for (const c of Object.values(byKey)) {
      expect(c.code).toMatch(/^[0-9A-Za-z]{6}$/);
      expect(c.qrUrl).toBe(`https://${c.shortUrl}`);
      expect(c.shortUrl).toMatch(new RegExp(`/t/${c.code}$`));
    }
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe('https://project.example/rest/v1/tour_short_codes');
    expect(init?.headers).toMatchObject({
      apikey: 'anon',
      Authorization: 'Bearer tok',
      Prefer: 'return=minimal',
    });
    const rows = JSON.parse(String(init?.body)) as Record<string, unknown>[];
    expect(rows[1]).toMatchObject({
      agent_id: 'agent-1',
      listing_id: 'a',
      post_id: 'a__round1',
      open_house_id: null,
      destination_url: 'https://book.example/jane',
    });
    expect(rows[2]).toMatchObject({ listing_id: 'b', post_id: null });
  });

  it('answers no codes when the backend refuses, so the posts go out without a card', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(globalThis, 'fetch').mockResolvedValue(new Response('denied', { status: 403 }));
    await expect(createShortCodes([{ id: 'a' }], 'agent-1', null, 'tok', 'anon')).resolves.toEqual({
      byKey: {},
      ok: false,
    });
    vi.spyOn(globalThis, 'fetch').mockRejectedValue(new TypeError('offline'));
    await expect(createShortCodes([{ id: 'a' }], 'agent-1', null, 'tok', 'anon')).resolves.toEqual({
      byKey: {},
      ok: false,
    });
    await expect(createShortCodes([], 'agent-1', null, 'tok', 'anon')).resolves.toEqual({
      byKey: {},
      ok: true,
    });
  });
});
