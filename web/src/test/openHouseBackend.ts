// The hosted backend's open-house tables as PostgREST serves them, for the open-house runner: GETs
// answer the rows, a PATCH changes the rows its "eq." filters match and, asked for representation,
// answers them (an empty list when none matched); `overrides` answers a path (or "METHOD path") with
// a bare status instead.
import { vi } from 'vitest';

type Json = Record<string, unknown>;

export interface BackendRequest {
  method: string;
  path: string;
  body: Json | null;
}

function patchRows(rows: Json[], query: URLSearchParams, body: Json): Json[] {
  const hit = rows.filter((row) =>
    [...query.entries()].every(([k, v]) => !v.startsWith('eq.') || String(row[k]) === v.slice(3)),
  );
  for (const row of hit) Object.assign(row, body);
  return hit.map((row) => ({ ...row }));
}

export function openHouseBackend(
  posts: Json[],
  houses: Json[],
  overrides: Record<string, number> = {},
  /** Runs after the queued posts were read: what another install does meanwhile. */
  afterRead: () => void = () => {},
) {
  const requests: BackendRequest[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const u = new URL(url);
    const method = init.method ?? 'GET';
    const body = init.body ? (JSON.parse(String(init.body)) as Json) : null;
    requests.push({ method, path: u.pathname + u.search, body });
    const status = overrides[`${method} ${u.pathname}`] ?? overrides[u.pathname];
    if (status) return new Response(null, { status });
    if (u.pathname.endsWith('/open_house_posts') && method === 'GET') {
      const answer = Response.json(posts);
      afterRead();
      return answer;
    }
    if (u.pathname.endsWith('/open_houses') && method === 'GET') return Response.json(houses);
    if (method === 'PATCH') {
      const table = u.pathname.endsWith('/open_houses') ? houses : posts;
      const changed = patchRows(table, u.searchParams, body ?? {});
      const prefer = new Headers(init.headers).get('Prefer') ?? '';
      if (prefer.includes('return=representation')) return Response.json(changed);
    }
    return new Response(null, { status: 204 });
  });
  return { fetch, requests };
}
