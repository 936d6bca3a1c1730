import { alertBody, alertNewBuyers, type AlertDeps } from './buyerAlerts';
import type { Conversation } from './model';

const BUYER = "We're pre-approved and would love a tour this weekend";

function conv(id: string, lastMessage = BUYER, extra: Partial<Conversation> = {}): Conversation {
  return { id, buyerName: `Buyer ${id}`, lastMessage, ...extra };
}

function deps(permission: 'granted' | 'denied' = 'granted') {
  const sent: { title: string; body: string }[] = [];
  const logged: [string, Record<string, unknown>][] = [];
  const d: AlertDeps = {
    storage: () => localStorage,
    notifications: {
      isPermissionGranted: async () => permission === 'granted',
      requestPermission: async () => permission,
      send: async (n) => {
        sent.push(n);
      },
    },
    log: (action, metadata) => logged.push([action, metadata]),
  };
  return { d, sent, logged };
}

const seen = () => JSON.parse(localStorage.getItem('tq_dm_last_seen_buyers') ?? '[]') as string[];

beforeEach(() => localStorage.clear());

describe('buyer alerts', () => {
  it('notify nobody on the first batch ever, then only the new buyers, at most five', async () => {
    const first = deps();
    await alertNewBuyers([conv('a'), conv('b', 'hi')], first.d);
    expect(first.sent).toEqual([]);
    expect(first.logged).toEqual([
      ['dm_alert.bootstrapped', { buyer_count_at_bootstrap: 1, total_conversations: 2 }],
    ]);
    expect(localStorage.getItem('tq_dm_alerts_bootstrapped')).toBe('true');

    const later = deps();
    const batch = [conv('a'), ...Array.from({ length: 7 }, (_, i) => conv(`n${i}`)), conv('g', 'hello')];
    await alertNewBuyers(batch, later.d);
    expect(later.sent.map((n) => n.title)).toEqual([0, 1, 2, 3, 4].map((i) => `Real Buyer: Buyer n${i}`));
    expect(later.logged.filter(([a]) => a === 'dm_alert.fired')).toHaveLength(5);
    expect(later.logged.at(-1)).toEqual(['dm_alert.suppressed_overflow', { total_new_buyers: 7, fired: 5 }]);
    expect(seen()).toEqual(expect.arrayContaining(['a', 'b', 'g', 'n6']));

    const again = deps();
    await alertNewBuyers([conv('n0'), conv('n6')], again.d);
    expect(again.sent).toEqual([]);
    expect(again.logged).toEqual([]);
  });

  it('log the firing without delivery when notifications are refused', async () => {
    localStorage.setItem('tq_dm_alerts_bootstrapped', 'true');
    const { d, sent, logged } = deps('denied');
    await alertNewBuyers([conv('x')], d);
    expect(sent).toEqual([]);
    expect(logged).toEqual([
      ['dm_alert.fired', { conversation_id: 'x', triage_score: 100, notification_delivered: false }],
    ]);
  });

  it.each([
    ['false', 0],
    ['0', 0],
    ['1', 1],
    ['true', 1],
  ])('with tq_dm_alerts_enabled %j notify %d', async (value, count) => {
    localStorage.setItem('tq_dm_alerts_bootstrapped', 'true');
    localStorage.setItem('tq_dm_alerts_enabled', value);
    const { d, sent } = deps();
    await alertNewBuyers([conv('x')], d);
    expect(sent).toHaveLength(count);
  });

  it('keep the most recent thousand seen ids', async () => {
    localStorage.setItem('tq_dm_alerts_bootstrapped', 'true');
    localStorage.setItem(
      'tq_dm_last_seen_buyers',
      JSON.stringify(Array.from({ length: 1000 }, (_, i) => `o${i}`)),
    );
    await alertNewBuyers([conv('fresh', 'hi')], deps().d);
    expect(seen()).toHaveLength(1000);
    expect(seen()[0]).toBe('o1');
    expect(seen().at(-1)).toBe('fresh');
  });

  it('cut a long body and add the matched address', () => {
    const body = alertBody(conv('x', 'y'.repeat(130), { listingMatch: { address: '12 Elm St' } }));
    expect(body).toBe(`${'y'.repeat(109)}… · 12 Elm St`);
    expect(alertBody(conv('x', 'short'))).toBe('short');
  });
});
