import { describe, expect, it } from 'vitest';

import {
  badgeTitle,
  dotTitle,
  formatAgo,
  kindLabel,
  pillLabel,
  pillTitle,
  worstStatus,
  type ConnectionHealth,
  type HealthStatus,
} from './healthText';

const NOW = 1_800_000_000_000;

describe('health texts', () => {
  it.each<[number | undefined, boolean, string]>([
    [undefined, false, 'never'],
    [NOW - 400, false, '0s ago'],
    [NOW - 59_400, false, '59s ago'],
    [NOW - 60_000, false, '1m ago'],
    [NOW - 3_599_000, false, '60m ago'],
    [NOW - 3_600_000, false, '1h ago'],
    [NOW - 90_000_000, false, '25h ago'],
    [NOW - 90_000_000, true, '1d ago'],
    [NOW - 86_399_000, true, '24h ago'],
  ])('formatAgo(%s, days=%s) = %s', (at, days, text) => {
    expect(formatAgo(at, NOW, days)).toBe(text);
  });

  it.each<[HealthStatus[], HealthStatus]>([
    [['ok', 'ok', 'ok', 'ok'], 'ok'],
    [['ok', 'unknown', 'ok', 'ok'], 'unknown'],
    [['unknown', 'warn', 'ok', 'ok'], 'warn'],
    [['warn', 'ok', 'ok', 'down'], 'down'],
  ])('worst of %j is %s', (statuses, worst) => {
    const [auth, extension, supabase, fb] = statuses.map((status) => ({ status }));
    expect(worstStatus({ auth, extension, supabase, fb } as ConnectionHealth)).toBe(worst);
  });

  it.each<[number, number, string]>([
    [1, 0, 'System status — 1 failed item need attention'],
    [3, 9, 'System status — 3 failed items need attention'],
    [0, 1, 'System status — 1 action in flight'],
    [0, 2, 'System status — 2 actions in flight'],
    [0, 0, 'System status — click for details'],
  ])('pill title with %i dead letters and %i in flight', (dead, inFlight, title) => {
    expect(pillTitle(dead, inFlight)).toBe(title);
  });

  it('names dots, badge, pill and unknown kinds', () => {
    expect(dotTitle('supabase', { status: 'unknown', error: 'anon key not loaded' })).toBe(
      'Supabase: unknown — anon key not loaded',
    );
    expect(dotTitle('auth', { status: 'ok' })).toBe('Auth: ok');
    expect(badgeTitle(1)).toBe('1 failed item — click to retry');
    expect(pillLabel('down', 2)).toBe('System status: down, 2 failed items');
    expect(pillLabel('ok', 0)).toBe('System status: ok');
    expect(kindLabel('fb.update_price')).toBe('Update listing price');
    expect(kindLabel('crm.sync_contact')).toBe('crm.sync_contact');
    expect(kindLabel('toString')).toBe('toString');
  });
});
