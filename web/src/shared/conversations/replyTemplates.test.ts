import { describe, expect, it } from 'vitest';

import {
  agreementEmailLink,
  fillTemplate,
  isCoachingCard,
  objectionScripts,
  replyTemplates,
  searchObjections,
  templatesFor,
} from './replyTemplates';

const all = Object.values(replyTemplates).flat();

describe('reply templates', () => {
  it('are short Messenger paragraphs signed with the first name, naming exactly their placeholders', () => {
    expect(all).toHaveLength(22);
    for (const t of all.filter((t) => !isCoachingCard(t))) {
      expect(t.template.length, t.id).toBeGreaterThanOrEqual(146);
      expect(t.template.length, t.id).toBeLessThanOrEqual(321);
      expect(t.template.endsWith('{agent_first_name}'), t.id).toBe(true);
    }
    expect(all.filter(isCoachingCard).map((t) => t.id)).toEqual([
      'scam-internal-archive-note',
      'scam-report-block-instructions',
    ]);
    expect(templatesFor('generic').find((t) => t.id === 'generic-book-showing')?.placeholders).toEqual([
      'address',
      'agent_booking_url',
      'agent_first_name',
    ]);
  });

  it('has no templates for an unknown category', () => {
    expect(templatesFor('toString')).toEqual([]);
    expect(templatesFor('other')).toEqual([]);
  });

  it('fills present values and leaves missing or blank ones as tokens', () => {
    expect(
      fillTemplate('{address} by {listing_brokerage}, {agent_first_name} {agent_phone}', {
        address: '12 Elm St',
        listing_brokerage: '   ',
        agent_first_name: 'Jane',
      }),
    ).toBe('12 Elm St by {listing_brokerage}, Jane {agent_phone}');
  });
});

describe('objection scripts', () => {
  it('keep their responses between 200 and 321 characters', () => {
    for (const s of objectionScripts) {
      expect(s.response.length, s.id).toBeGreaterThanOrEqual(200);
      expect(s.response.length, s.id).toBeLessThanOrEqual(321);
    }
  });

  it.each([
    ['cash', ['cash-buyer']],
    ['  COMMISSION ', ['no-commission']],
    ['zzz', []],
    ['existing-rep', ['another-agent']],
  ])('searching %j keeps %j', (query, ids) => {
    expect(searchObjections(query).map((s) => s.id)).toEqual(ids);
  });
});

describe('agreement e-mail', () => {
  const decode = (link: string) => {
    const url = new URL(link);
    return {
      to: decodeURIComponent(url.pathname),
      subject: decodeURIComponent(url.searchParams.get('subject') ?? ''),
      body: decodeURIComponent(url.searchParams.get('body') ?? ''),
      raw: link,
    };
  };

  it('addresses the buyer and signs with the agent lines that are present', () => {
    const mail = decode(
      agreementEmailLink({
        buyerEmail: 'sam@example.com',
        buyerName: 'Sam',
        listingAddress: '12 Elm St',
        agentFirstName: 'Jane',
        agentPhone: '602-555-0100',
      }),
    );
    expect(mail.to).toBe('sam@example.com');
    expect(mail.subject).toBe('Quick step before we tour 12 Elm St');
    expect(mail.body.startsWith('Hi Sam,\n\nExcited to walk a home with you.')).toBe(true);
    expect(mail.body.endsWith('Any questions before I send it?\n\nJane\n602-555-0100')).toBe(true);
  });

  it('falls back to a bare greeting, a subject without trailing space and a placeholder signature', () => {
    const link = agreementEmailLink({});
    expect(link.startsWith('mailto:?subject=Quick%20step%20before%20we%20tour&body=Hi%2C')).toBe(true);
    expect(decodeURIComponent(link).endsWith('\n\n[Your name]')).toBe(true);
  });
});
