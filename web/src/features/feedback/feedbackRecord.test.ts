import { describe, expect, it } from 'vitest';

import { groupBrokerages, listingsOf, matchingGroups } from './brokerageSuggestions';
import { buildDiagnostics, buildFeedbackParams, redact } from './feedbackRecord';

describe('diagnostics redaction', () => {
  it.each([
    ['mail me at jane.doe+x@home-realty.co.uk now', 'mail me at [email] now'],
    ['call 602 555 0123 today', 'call [phone] today'],
    ['call +1 (602) 555-0123', 'call [phone]'],
    ['went to 1234 Camelback Rd yesterday', 'went to [address] yesterday'],
    ['at 88 Main St', 'at 88 Main St'],
    ['visit 4521 north central ave', 'visit [address]'],
    ['a@b.co and c@d.io', '[email] and [email]'],
  ])('%s', (input, expected) => {
    expect(redact(input)).toBe(expected);
  });

  it('applies all three to one line', () => {
    expect(redact('jane@x.com, 602 555 0123, 4521 Saguaro St')).toBe('[email], [phone], [address]');
  });

  it('cuts and scrubs the recent error and the last twenty log lines', () => {
    const lines = Array.from({ length: 25 }, (_, i) => `line ${i} a@b.co ${'x'.repeat(400)}`);
    const d = buildDiagnostics({ recentError: `${'e'.repeat(1200)}`, logLines: lines });
    expect(d).toMatchObject({
      app_version: '1.2.84',
      os: 'unknown',
      user_agent: 'unknown',
      url: '/',
      language: 'unknown',
    });
    expect(d.recent_error).toHaveLength(1000);
    expect(d.log_tail).toHaveLength(20);
    expect(d.log_tail![0]!.startsWith('line 5 [email] ')).toBe(true);
    expect(d.log_tail!.every((l) => l.length <= 300)).toBe(true);
  });

  it('sends the trimmed message and leaves diagnostics and an empty platform out when not given', () => {
    const without = buildFeedbackParams({
      accessToken: 't',
      type: 'praise',
      message: '  hi  ',
      includeDiagnostics: false,
      platform: '',
      diagnostics: () => buildDiagnostics({}),
    });
    expect(without).toEqual({
      access_token: 't',
      type: 'praise',
      message: 'hi',
      include_diagnostics: false,
      app_version: '1.2.84',
    });
    const withD = buildFeedbackParams({
      accessToken: 't',
      type: 'bug',
      message: 'x',
      includeDiagnostics: true,
      platform: 'Linux x86_64',
      diagnostics: () => buildDiagnostics({ platform: 'Linux x86_64' }),
    });
    expect(withD).toMatchObject({ os: 'Linux x86_64', diagnostics: { os: 'Linux x86_64' } });
  });
});

describe('brokerage suggestions', () => {
  const rows = [
    ...['Acme Realty LLC', 'Acme Realty', 'ACME REALTY (AR01)'].map((brokerage) => ({ brokerage })),
    { brokerage: 'Acme Realty' },
    { brokerage: 'Summit Homes' },
    { brokerage: '' },
    { brokerage: 42 },
  ];

  it('groups spellings, prefers the clean one and sorts by count', () => {
    const groups = groupBrokerages(rows);
    expect(groups.map((g) => [g.displayName, g.count, g.spellings.size])).toEqual([
      ['Acme Realty', 4, 3],
      ['Summit Homes', 1, 1],
    ]);
    expect(listingsOf(rows, 'acme realty, inc.')).toBe(4);
  });

  it('filters by the typed text, raw or normalised, at most eight', () => {
    const groups = groupBrokerages(rows);
    expect(matchingGroups(groups, ' summ').map((g) => g.displayName)).toEqual(['Summit Homes']);
    expect(matchingGroups(groups, 'Acme Realty LLC').map((g) => g.displayName)).toEqual(['Acme Realty']);
    const many = groupBrokerages(Array.from({ length: 12 }, (_, i) => ({ brokerage: `Firm ${i}` })));
    expect(matchingGroups(many, '')).toHaveLength(8);
  });
});
