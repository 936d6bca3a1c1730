import { describe, expect, it, vi } from 'vitest';

import { agentNameKey, enrichAgentEmails, type ContactQuery } from './enrich';

describe('agentNameKey', () => {
  it.each([
    ['Smith, John Q.', 'smith q'],
    ['  Mary   Ann  Jones ', 'mary jones'],
    ['Prince', 'prince'],
    ['', ''],
    [undefined, ''],
  ])('keys %j as %j', (name, key) => {
    expect(agentNameKey(name)).toBe(key);
  });
});

describe('enrichAgentEmails', () => {
  const listings = [
    { id: '1', listing_agent: 'Jane Doe', brokerage: 'Acme Realty LLC' },
    { id: '2', listing_agent: 'Bob Roe', brokerage: 'Acme', listing_agent_email: 'bob@acme.test' },
    { id: '3', listing_agent: 'Ann Poe', brokerage: 'Other' },
    { id: '4', listing_agent: 'Sam Loe', brokerage: 'Other' },
  ];

  it('adds matched addresses, counts the rest and sends empty keys for rows that have one', async () => {
    const lookup = vi.fn(async (queries: ContactQuery[]) => {
      expect(queries).toEqual([
        { normalized_name: 'jane doe', normalized_brokerage: 'acme realty' },
        { normalized_name: '', normalized_brokerage: '' },
        { normalized_name: 'ann poe', normalized_brokerage: 'other' },
        { normalized_name: 'sam loe', normalized_brokerage: 'other' },
      ]);
      return [
        { status: 'matched', contact: { email: 'jane@acme.test', email_source: 'roster' } },
        { status: 'no_match', contact: null },
        { status: 'collision', contact: null },
        { status: 'no_match', contact: null },
      ];
    });
    const { listings: out, stats } = await enrichAgentEmails(listings, lookup);
    expect(out[0]).toMatchObject({
      listing_agent_email: 'jane@acme.test',
      listing_agent_email_source: 'norvane:roster',
    });
    expect(out.slice(1)).toEqual(listings.slice(1));
    expect(stats).toEqual({ total: 4, alreadyHadEmail: 1, matched: 1, collision: 1, noMatch: 1 });
  });

  it.each([
    ['a failing lookup', () => Promise.reject(new Error('down'))],
    ['an answer of another length', () => Promise.resolve([{ status: 'matched', contact: { email: 'x' } }])],
  ])('returns the listings unchanged after %s', async (_name, lookup) => {
    const { listings: out } = await enrichAgentEmails(listings, lookup);
    expect(out).toBe(listings);
  });
});
