import { isStale, useLeadsStore, type Lead } from '../../shared/leads/leadsStore';
import { editorValues, matchLead, outreachMessage, readEditor, relativeAge } from './leadRules';

const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const MIN = 60_000;
const DAY = 86_400_000;

function lead(fields: Partial<Lead> = {}): Lead {
  return { id: 'l', stage: 'new', createdAt: ago(0), updatedAt: ago(0), ...fields };
}

describe('stale leads', () => {
  it.each([
    ['contacted', 3 * DAY + MIN, true],
    ['contacted', 3 * DAY, false],
    ['new', DAY + MIN, true],
    ['showing', 6 * DAY, false],
    ['won', 400 * DAY, false],
    ['lost', 400 * DAY, false],
  ] as const)('%s idle %d ms → %s', (stage, idle, stale) => {
    expect(isStale(lead({ stage, updatedAt: ago(idle) }), NOW)).toBe(stale);
  });
});

describe('leads store', () => {
  beforeEach(() => useLeadsStore.setState({ leads: [] }));

  it('advances along the stages and stops at the end', () => {
    const s = useLeadsStore.getState();
    const a = s.addLead({ name: 'A', stage: 'showing' });
    useLeadsStore.getState().advanceLead(a.id);
    expect(useLeadsStore.getState().leads[0]!.stage).toBe('won');
    const before = useLeadsStore.getState().leads[0]!;
    useLeadsStore.getState().advanceLead(a.id);
    expect(useLeadsStore.getState().leads[0]).toBe(before);
    useLeadsStore.getState().advanceLead(a.id, 'lost');
    expect(useLeadsStore.getState().leads[0]!.stage).toBe('lost');
  });

  it('makes one lead per booking, with the booking lines as notes', () => {
    const appointment = {
      id: 42,
      buyer_name: 'Sam',
      buyer_email: 'sam@example.com',
      buyer_phone: '',
      listing_address: '12 Elm St',
      scheduled_for: '2026-12-19T17:30:00Z',
      notes: 'Has a dog',
      short_code: 'ELM12',
    };
    const first = useLeadsStore.getState().addFromAppointment(appointment);
    const second = useLeadsStore.getState().addFromAppointment(appointment);
    expect(second).toBe(first);
    expect(useLeadsStore.getState().leads).toHaveLength(1);
    expect(first).toMatchObject({
      name: 'Sam',
      conversationId: 'appt:42',
      stage: 'qualified',
      triageCategory: 'buyer',
    });
    const lines = first.notes!.split('\n');
    expect(lines[0]).toBe('Has a dog');
    expect(lines[1]).toMatch(/^Tour requested for \w{3}, Dec \d+, \d+:\d{2} [AP]M$/);
    expect(lines.slice(2)).toEqual(['Email: sam@example.com', 'Source: tour code ELM12']);
  });
});

describe('matching a lead', () => {
  const listing = (id: string, fields: Record<string, unknown>) => ({ id, address: `${id} Main`, ...fields });

  it('scores the price band and drops listings outside the bounds', () => {
    const l = lead({ buyerCriteria: { priceMin: 400_000, priceMax: 500_000 } });
    const matches = matchLead(l, [
      listing('a', { list_price: 450_000 }),
      listing('b', { list_price: 400_000 }),
      listing('c', { list_price: 520_000 }),
      listing('d', {}),
    ]);
    expect(matches.map((m) => [m.listing.id, m.score, m.reasons])).toEqual([
      ['a', 30, ['in price band']],
      ['b', 0, []],
      ['d', 0, []],
    ]);
  });

  it('keeps only listings in a target city once cities are set, extras adding up', () => {
    const l = lead({ buyerCriteria: { cities: ['phoenix'], bedsMin: 2, bathsMin: 1, priceMin: 100 } });
    const matches = matchLead(l, [
      listing('tempe', { city: 'Tempe', bedrooms: 9, bathrooms: 9, list_price: 300_000 }),
      listing('phx', { city: 'Phoenix', bedrooms: 4, bathrooms: 2, list_price: 300_000 }),
      listing('small', { city: 'Phoenix', bedrooms: 1 }),
    ]);
    expect(matches.map((m) => [m.listing.id, m.score, m.reasons])).toEqual([
      ['phx', 50 + 5 + 10 + 5, ['in Phoenix']],
    ]);
  });

  it('has nothing to match without criteria', () => {
    expect(matchLead(lead(), [listing('a', { list_price: 1 })])).toEqual([]);
  });
});

describe('outreach message', () => {
  it('fills what is known and marks missing counts', () => {
    expect(
      outreachMessage(
        lead({ name: 'Sam Rivera' }),
        { address: '12 Elm St', list_price: 450_000, bedrooms: 3, sqft: 1800 },
        'Jane',
      ),
    ).toBe(
      "Hey Sam, saw this one that matches what you're after: 12 Elm St for $450,000. 3bd/?ba, 1,800 sqft. Want me to set up a showing this week?\n\nJane",
    );
    expect(outreachMessage(lead(), { address: '1 A St' })).toBe(
      "Hey, saw this one that matches what you're after: 1 A St. ?bd/?ba. Want me to set up a showing this week?",
    );
  });
});

describe('lead editor', () => {
  it('trims texts, reads money and keeps criteria only when set', () => {
    const values = {
      ...editorValues(null),
      name: '  Sam ',
      notes: '   ',
      priceMin: '$350,000',
      bedsMin: '0',
      cities: ' Phoenix, , Mesa ',
    };
    expect(readEditor(values)).toEqual({
      name: 'Sam',
      listingAddress: undefined,
      conversationId: undefined,
      notes: undefined,
      stage: 'new',
      buyerCriteria: { priceMin: 350_000, cities: ['Phoenix', 'Mesa'] },
    });
    expect(readEditor(editorValues(null)).buyerCriteria).toBeUndefined();
  });
});

describe('card age', () => {
  it.each([
    [30_000, 'just now'],
    [5 * MIN, '5m ago'],
    [3 * 60 * MIN, '3h ago'],
    [29 * DAY, '29d ago'],
    [65 * DAY, '2mo ago'],
  ])('%d ms → %s', (ms, text) => {
    expect(relativeAge(ago(ms), NOW)).toBe(text);
  });
});
