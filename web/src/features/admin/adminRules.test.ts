import { describe, expect, it, vi } from 'vitest';

import type { EventRow } from '../../shared/telemetry/eventLogger';
import { healthColour } from '../../shared/telemetry/eventLogReader';
import { age, CrashAlertTracker, crashMessage, eventsCsv, sparklinePoints, trendBuckets } from './adminRules';
import { headerText, saveTopic, sendPush } from './ntfy';

const NOW = Date.parse('2026-06-01T12:00:00.000Z');
let n = 0;
const ev = (over: Partial<EventRow> = {}): EventRow => ({
  id: `e${(n += 1)}`,
  user_id: 'u-1234567890',
  session_id: 's1',
  action: 'page.view',
  created_at: new Date(NOW - 60_000).toISOString(),
  app_version: '1.2.84',
  ...over,
});
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe('trends', () => {
  it('puts a 5 h 59 min old event in the first bucket and a 1 min old one in the last (6 h window)', () => {
    const buckets = trendBuckets(
      [
        ev({ created_at: ago(359 * 60_000) }),
        ev({ created_at: ago(60_000) }),
        ev({ created_at: ago(7 * 3_600_000) }),
        ev({ created_at: 'soon' }),
      ],
      6,
      NOW,
    );
    expect(buckets).toHaveLength(24);
    expect(buckets[0]).toBe(1);
    expect(buckets[23]).toBe(1);
    expect(buckets.reduce((a, b) => a + b, 0)).toBe(2);
  });

  it('draws the sparkline from the top value, a single value at the right edge', () => {
    expect(sparklinePoints([0, 2, 1])).toEqual([
      [0, 19],
      [40, 1],
      [80, 10],
    ]);
    expect(sparklinePoints([0])).toEqual([[80, 19]]);
  });
});

describe('customer health', () => {
  it.each([
    [{ crashes: 2, postFails: 7 }, 'yellow'],
    [{ crashes: 3, postFails: 0 }, 'red'],
    [{ crashes: 0, postFails: 4 }, 'green'],
  ] as const)('%j is %s', (h, colour) => expect(healthColour(h)).toBe(colour));
});

describe('crash alerts', () => {
  const react = () => ev({ action: 'react_error_boundary', metadata: { message: 'x'.repeat(300) } });
  const fatal = () =>
    ev({ action: 'sidecar_crashed', metadata: { fatal: true, stderrTail: ['panic', 'at main'] } });

  it('takes the first list as the baseline and alerts only for crashes seen later', () => {
    const tracker = new CrashAlertTracker();
    const four = [react(), react(), fatal(), fatal()];
    expect(tracker.next(four)).toEqual([]);
    const fifth = fatal();
    expect(tracker.next([fifth, ...four])).toEqual([
      {
        title: 'FATAL sidecar crash — user u-123456',
        body: 'panic at main',
        priority: 'urgent',
        tags: ['rotating_light'],
      },
    ]);
    expect(tracker.next([fifth, ...four])).toEqual([]);
  });

  it('ends the baseline at once on an empty first list', () => {
    const tracker = new CrashAlertTracker();
    expect(tracker.next([])).toEqual([]);
    const [alert] = tracker.next([react()]);
    expect(alert).toMatchObject({ priority: 'high', tags: ['warning'] });
    expect(alert!.title).toMatch(/^React crash — user /);
    expect(alert!.body).toHaveLength(240);
  });

  it('lists but never alerts a crash that was not fatal', () => {
    const tracker = new CrashAlertTracker();
    tracker.next([]);
    expect(tracker.next([ev({ action: 'sidecar_crashed', metadata: {} })])).toEqual([]);
    expect(crashMessage(ev({ metadata: {} }), 200)).toBe('(no message)');
  });

  it('posts to the stored topic with the push headers, and reports false without a topic or on failure', async () => {
    const fetchImpl = vi.fn(
      async (..._args: Parameters<typeof fetch>) => new Response('{}', { status: 200 }),
    );
    saveTopic('  ');
    expect(await sendPush({ title: 't', body: 'b' }, fetchImpl)).toBe(false);
    expect(fetchImpl).not.toHaveBeenCalled();
    saveTopic(' ops room/7 ');
    expect(localStorage.getItem('tq_admin_ntfy_topic')).toBe('ops room/7');
    const ok = await sendPush(
      { title: 'React crash — user abc', body: 'boom', priority: 'high', tags: ['warning', 'x'] },
      fetchImpl,
    );
    expect(ok).toBe(true);
    const [url, init] = fetchImpl.mock.calls[0]!;
    expect(url).toBe('https://ntfy.sh/ops%20room%2F7');
    expect(init).toMatchObject({
      method: 'POST',
      body: 'boom',
      headers: { Priority: 'high', Tags: 'warning,x' },
    });
    expect((init!.headers as Record<string, string>).Title).toBe(headerText('React crash — user abc'));
    expect(() => new Headers({ Title: headerText('React crash — user abc') })).not.toThrow();
    fetchImpl.mockRejectedValueOnce(new TypeError('Failed to fetch'));
    expect(await sendPush({ title: 't', body: 'b' }, fetchImpl)).toBe(false);
    saveTopic('');
    expect(localStorage.getItem('tq_admin_ntfy_topic')).toBeNull();
  });
});

describe('export and ages', () => {
  it('quotes values with commas and quotes, and leaves missing metadata empty', () => {
    const text = eventsCsv([
      ev({
        created_at: 'T1',
        action: 'post.failed',
        entity_type: 'listing',
        entity_id: 'L1',
        metadata: { error: 'a, b' },
      }),
      ev({ created_at: 'T2', user_id: 'u2', session_id: 's2' }),
    ]);
    expect(text.split('\n')).toEqual([
      'created_at,user_id,session_id,action,entity_type,entity_id,metadata_json',
      'T1,u-1234567890,s1,post.failed,listing,L1,"{""error"":""a, b""}"',
      'T2,u2,s2,page.view,,,',
    ]);
  });

  it.each([
    [59_000, '59s ago'],
    [60_000, '1m ago'],
    [3_599_000, '59m ago'],
    [3_600_000, '1h ago'],
    [86_400_000 * 2, '2d ago'],
  ])('%i ms ago reads %s', (ms, text) => expect(age(ago(ms), NOW)).toBe(text));

  it('shows an unreadable time unchanged', () => expect(age('yesterday', NOW)).toBe('yesterday'));
});
