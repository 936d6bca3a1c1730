import { afterEach, describe, expect, it } from 'vitest';

import { readAgentProfile, saveAgentProfile } from './agentProfile';
import { FOOTER_DEFAULTS, type ComplianceSettings } from './compliance';
import { composeFooter, layoutParagraphs, splitSentences, stampComplianceFooter } from './complianceFooter';

afterEach(() => localStorage.clear());

const base: ComplianceSettings = { ...FOOTER_DEFAULTS, brokerageName: 'Desert Realty' };

describe('composeFooter', () => {
  it.each([
    {
      name: 'another brokerage gets the emdash courtesy line, licences and the notice',
      settings: { ...base, agentLicense: 'SA1', state: 'Arizona' },
      listing: 'Summit Homes',
      footer: [
        'Marketed by Jane Agent · Desert Realty',
        'Listing courtesy of Summit Homes — marketing on their behalf.',
        'Arizona License #SA1',
        'Equal Housing Opportunity.',
      ],
    },
    {
      name: 'the own brokerage, apart from case, is credited plainly',
      settings: base,
      listing: 'DESERT realty',
      footer: [
        'Marketed by Jane Agent · Desert Realty',
        'Listing courtesy of DESERT realty.',
        'Equal Housing Opportunity.',
      ],
    },
    {
      name: 'REALTOR mark, both licences without a state, and the verbose style',
      settings: {
        ...base,
        realtorDesignation: true,
        agentLicense: 'A',
        brokerageLicense: 'B',
        attributionStyle: 'verbose',
        equalHousing: false,
      },
      listing: 'Summit',
      footer: [
        'Marketed by Jane Agent REALTOR® · Desert Realty',
        "Marketing Summit's listing on their behalf. Listing courtesy of Summit.",
        'License #A · Brokerage License #B',
      ],
    },
    {
      name: 'custom wording fills placeholders written in any case',
      settings: {
        ...base,
        attributionStyle: 'custom',
        customAttribution: ' By {AGENT} for {Brokerage} ({agent_BROKERAGE}) ',
      },
      listing: 'Summit',
      footer: ['By Jane Agent for Summit (Desert Realty)', 'Equal Housing Opportunity.'],
    },
  ])('$name', ({ settings, listing, footer }) => {
    expect(composeFooter('Nice home.', settings, listing, 'Jane Agent', '', false)).toBe(
      `Nice home.\n\n${footer.join('\n')}`,
    );
  });

  it('returns the body untouched, not even re-flowed, when the footer is off', () => {
    const body = '  One. Two. Three. Four. Five.  ';
    expect(composeFooter(body, { ...base, complianceFooterEnabled: false }, 'X', 'Jane', '', true)).toBe(
      body,
    );
  });

  it('stamping a stamped text gives the same text again, address line included', () => {
    const once = composeFooter('Great home.', base, 'Summit', 'Jane Agent', '1 Main St', true);
    expect(once.startsWith('📍 1 Main St\n\nGreat home.\n\nMarketed by Jane Agent')).toBe(true);
    expect(composeFooter(once, base, 'Summit', 'Jane Agent', '1 Main St', true)).toBe(once);
  });
});

describe('re-stamping', () => {
  const custom = {
    ...base,
    attributionStyle: 'custom',
    customAttribution: 'Shown by {agent} for {brokerage}',
  };
  it.each([
    { name: 'custom wording', settings: custom, agent: 'Jane Agent', listing: 'Summit' },
    {
      name: 'custom wording, listing brokerage changed since',
      settings: custom,
      agent: 'Jane Agent',
      listing: 'Summit',
      again: 'Peak',
    },
    {
      name: 'custom wording of placeholders only',
      settings: { ...custom, customAttribution: '{agent} · {brokerage}' },
      agent: 'Jane Agent',
      listing: 'Summit',
    },
    { name: 'no agent name', settings: base, agent: '', listing: 'Summit' },
    {
      name: 'no agent name, licences, verbose style',
      settings: {
        ...base,
        attributionStyle: 'verbose',
        agentLicense: 'A1',
        brokerageLicense: 'B2',
        state: 'New Mexico',
      },
      agent: '',
      listing: 'Summit',
    },
    { name: 'no agent name and no listing brokerage', settings: base, agent: '', listing: '' },
    { name: 'no agent name, empty body', settings: base, agent: '', listing: 'Summit', body: '' },
  ])('keeps one footer: $name', ({ settings, agent, listing, again, body = 'Great home.\n\nBig yard.' }) => {
    const stamp = (text: string, brokerage: string) =>
      composeFooter(text, settings as ComplianceSettings, brokerage, agent, '1 Main St', true);
    const expected = stamp(body, again ?? listing);
    expect(stamp(stamp(body, listing), again ?? listing)).toBe(expected);
    expect(stamp(stamp(stamp(body, listing), listing), again ?? listing)).toBe(expected);
  });

  it('keeps a last paragraph that only looks like a footer line in part', () => {
    const body = 'Great home.\n\nListing courtesy of the owners, who love it. Call today!';
    expect(composeFooter(body, base, '', '', '', false)).toBe(`${body}\n\nEqual Housing Opportunity.`);
  });
});

describe('layoutParagraphs', () => {
  it.each([
    [
      'five sentences become 2 + 2 + 1',
      'A one. B two. C three. D four. E five.',
      'A one. B two.\n\nC three. D four.\n\nE five.',
    ],
    ['two sentences stay one paragraph', 'First one.\nSecond one.', 'First one. Second one.'],
    [
      'an abbreviation before a lower-case word does not end a sentence',
      'Near the St. park. Big yard. Pool. Spa.',
      'Near the St. park. Big yard.\n\nPool. Spa.',
    ],
    ['a two-line bullet list keeps its lines', '- Pool  \n- Spa', '- Pool\n- Spa'],
    [
      'blocks are kept apart and blank runs collapse',
      'Intro here.\n\n\n\n1. One\n2) Two\n \nEnd.',
      'Intro here.\n\n1. One\n2) Two\n\nEnd.',
    ],
    ['windows line endings', 'A.\r\n\r\nB.', 'A.\n\nB.'],
    ['not a text', 42, ''],
  ])('%s', (_name, input, expected) => {
    expect(layoutParagraphs(input)).toBe(expected);
  });

  it('splits at punctuation followed by spaces and a capital or a non-Latin character', () => {
    expect(splitSentences('Wow! Great? yes. 3.5 baths. 😀 ok')).toEqual([
      'Wow!',
      'Great? yes.',
      '3.5 baths.',
      '😀 ok',
    ]);
  });
});

describe('stampComplianceFooter and the stored profile', () => {
  it('takes the agent from the profile and completes the profile from the compliance settings', () => {
    localStorage.setItem(
      'tq_settings_compliance',
      JSON.stringify({ agentLicense: 'OLD1', brokerageName: 'Old Brokerage', brokerageLicense: 'BL9' }),
    );
    saveAgentProfile({ firstName: ' Jane ', lastName: 'Agent', brokerageLicense: 'mine', city: '  ' });
    expect(readAgentProfile()).toEqual({
      firstName: 'Jane',
      lastName: 'Agent',
      licenseNumber: 'OLD1',
      brokerage: 'Old Brokerage',
      brokerageLicense: 'BL9',
    });
    expect(stampComplianceFooter('Home.', 'Summit')).toBe(
      'Home.\n\nMarketed by Jane Agent · Old Brokerage\nListing courtesy of Summit — marketing on their behalf.\nLicense #OLD1 · Brokerage License #BL9\nEqual Housing Opportunity.',
    );
  });

  it('reads the address switch from the posting defaults unless the caller decides', () => {
    localStorage.setItem('tq_settings_posting', JSON.stringify({ additionalInfo: { address: true } }));
    expect(stampComplianceFooter('Home.', null, '9 Elm Rd')).toMatch(/^📍 9 Elm Rd\n\nHome\./);
    expect(stampComplianceFooter('Home.', null, '9 Elm Rd', false)).not.toContain('📍');
  });

  it('falls back to the defaults for an unreadable compliance record', () => {
    localStorage.setItem('tq_settings_compliance', '{not json');
    expect(stampComplianceFooter('Home.')).toBe('Home.\n\nEqual Housing Opportunity.');
  });
});
