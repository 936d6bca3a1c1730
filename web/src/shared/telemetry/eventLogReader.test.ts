import type { EventRow } from './eventLogger';
import {
  activeUsers,
  aiStats,
  crashEvents,
  fetchRecentEvents,
  healthColour,
  postStats,
  userHealth,
} from './eventLogReader';

const NOW = Date.parse('2026-03-01T12:00:00Z');
function row(user: string, action: string, minutesAgo: number, metadata?: Record<string, unknown>): EventRow {
  return {
    id: `${user}-${action}-${minutesAgo}`,
    user_id: user,
    session_id: 's',
    action,
    created_at: new Date(NOW - minutesAgo * 60_000).toISOString(),
    app_version: '1.2.84',
    ...(metadata ? { metadata } : {}),
  };
}

// Newest first, as the backend answers.
const events = [
  row('a', 'page.viewed', 1, { path: '/listings' }),
  row('b', 'react_error_boundary', 2, { url: '/map' }),
  row('a', 'post.failed', 3),
  row('a', 'post.started', 4),
  row('b', 'post.succeeded', 4),
  row('c', 'post.started', 10),
  row('b', 'sidecar_crashed', 20),
  row('b', 'react_error_boundary', 30),
  row('a', 'ai.generate_started', 40),
  row('a', 'ai.generate_completed', 41),
];

describe('event log summaries', () => {
  it('list the users active in the last minutes from their newest row', () => {
    expect(activeUsers(events, 5, NOW)).toEqual([
      {
        userId: 'a',
        lastEventAt: events[0]!.created_at,
        lastAction: 'page.viewed',
        lastPath: '/listings',
        eventCount: 3,
      },
      {
        userId: 'b',
        lastEventAt: events[1]!.created_at,
        lastAction: 'react_error_boundary',
        lastPath: '/map',
        eventCount: 2,
      },
    ]);
  });

  it('count crashes, posts and generations', () => {
    expect(crashEvents(events)).toHaveLength(3);
    expect(postStats(events)).toEqual({ started: 2, succeeded: 1, failed: 1 });
    expect(aiStats(events)).toEqual({ started: 1, completed: 1 });
  });

  it('summarise each user and colour their health', () => {
    const health = userHealth(events);
    expect(health.find((h) => h.userId === 'b')).toEqual({
      userId: 'b',
      crashes: 3,
      postFails: 0,
      postSuccesses: 1,
      lastSeenAt: events[1]!.created_at,
    });
    expect(health.map(healthColour)).toEqual(['green', 'red', 'green']);
    expect(healthColour({ crashes: 1, postFails: 0 })).toBe('yellow');
    expect(healthColour({ crashes: 0, postFails: 5 })).toBe('yellow');
  });
});

describe('fetchRecentEvents', () => {
  it('asks for the last hours, newest first, and turns a failure into its text', async () => {
    const fetchMock = vi.fn(async () => new Response('[{"action":"x"}]', { status: 200 }));
    const rows = await fetchRecentEvents(
      'tok',
      'anon',
      { hoursBack: 2, limit: 10 },
      fetchMock as unknown as typeof fetch,
      () => NOW,
    );
    expect(rows).toEqual([{ action: 'x' }]);
    const [url] = fetchMock.mock.calls[0] as unknown as [string];
    expect(url).toContain(
      '/rest/v1/event_log?select=*&created_at=gt.2026-03-01T10%3A00%3A00.000Z&order=created_at.desc&limit=10',
    );
    const failing = vi.fn(async () => new Response('denied', { status: 403 }));
    await expect(fetchRecentEvents('tok', 'anon', {}, failing as unknown as typeof fetch)).rejects.toThrow(
      'event_log fetch failed (HTTP 403): denied',
    );
    const odd = vi.fn(async () => new Response('{"not":"a list"}', { status: 200 }));
    await expect(fetchRecentEvents('tok', 'anon', {}, odd as unknown as typeof fetch)).resolves.toEqual([]);
  });
});
