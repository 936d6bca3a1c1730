import { afterEach, describe, expect, it } from 'vitest';

import {
  bookingUrlProblem,
  campaignCount,
  clearCampaigns,
  delayIndex,
  DELAY_STEPS,
  exportSettings,
  importSettings,
  minutesToTime,
  POSTING_DEFAULTS,
  previewLine,
  readRecord,
  referralLink,
  tabFor,
  testBooking,
  timeToMinutes,
  webhookUrl,
} from './settingsData';

afterEach(() => localStorage.clear());

describe('opening tab', () => {
  it.each([
    ['compliance', 'profile'],
    ['about', 'about'],
    ['failed_work', 'failed_work'],
    ['nonsense', null],
    [undefined, null],
  ])('%s → %s', (asked, tab) => expect(tabFor(asked)).toBe(tab));
});

describe('stored records', () => {
  it.each([
    ['missing', null],
    ['unreadable', '{oops'],
    ['not an object', '[1,2]'],
  ])('a %s record reads as the defaults', (_n, raw) => {
    if (raw !== null) localStorage.setItem('tq_settings_posting', raw);
    expect(readRecord('tq_settings_posting', POSTING_DEFAULTS)).toEqual(POSTING_DEFAULTS);
  });

  it('lays the stored object over the defaults, nested objects included, without touching the defaults', () => {
    localStorage.setItem(
      'tq_settings_posting',
      JSON.stringify({ photosPerPost: 25, extra: 'kept', additionalInfo: { brokerage: false } }),
    );
    const read = readRecord('tq_settings_posting', POSTING_DEFAULTS);
    expect(read).toMatchObject({ photosPerPost: 25, delayBetweenPosts: 7, extra: 'kept' });
    expect(read.additionalInfo).toEqual({
      agentName: true,
      brokerage: false,
      mlsNumber: false,
      address: false,
    });
    read.additionalInfo.agentName = false;
    expect(POSTING_DEFAULTS.additionalInfo.agentName).toBe(true);
  });

  it('converts the campaign window between minutes and time fields', () => {
    expect([minutesToTime(480), minutesToTime(1200), minutesToTime(65)]).toEqual(['08:00', '20:00', '01:05']);
    expect([
      timeToMinutes('08:30'),
      timeToMinutes('23:59'),
      timeToMinutes('24:00'),
      timeToMinutes(''),
    ]).toEqual([510, 1439, null, null]);
  });

  it('steps the delay 7…30 then 45 and 60, snapping stored values to the nearest step', () => {
    expect(DELAY_STEPS).toHaveLength(26);
    expect(DELAY_STEPS.slice(-3)).toEqual([30, 45, 60]);
    expect([delayIndex(7), delayIndex(60), delayIndex(44)]).toEqual([0, 25, 24]);
  });
});

describe('attribution preview', () => {
  const profile = { firstName: 'Jane', lastName: 'Agent', brokerage: 'Desert Realty' };
  it.each([
    ['emdash', '', 'Listing courtesy of Summit — marketing on their behalf.'],
    ['twosentence', '', 'Listing courtesy of Summit. Marketing on their behalf.'],
    ['parenthetical', '', 'Listing courtesy of Summit (marketing on their behalf).'],
    ['verbose', '', "Marketing Summit's listing on their behalf. Listing courtesy of Summit."],
    ['custom', '  ', '(write your custom text above)'],
    ['custom', ' {AGENT} of {Agent_Brokerage} for {BROKERAGE} ', 'Jane Agent of Desert Realty for Summit'],
  ])('%s %j', (style, custom, line) => {
    expect(previewLine(style, custom, profile, 'Summit')).toBe(line);
  });

  it('names a missing agent and brokerage generically', () => {
    expect(previewLine('custom', '{agent} / {agent_brokerage}', {})).toBe('Your Name / Your Brokerage');
  });
});

describe('calendar', () => {
  it.each([
    ['', null],
    ['not a url', "That doesn't look like a valid URL."],
    ['https://evil.example/jane/tour', 'Must be a Cal.com or Calendly URL.'],
    ['https://notcal.com/jane/tour', 'Must be a Cal.com or Calendly URL.'],
    [
      'https://cal.com/jane',
      'That looks like your Cal.com profile page. We need the event-type URL — usually ends in /listing-tour or similar.',
    ],
    ['https://cal.com/jane/listing-tour', null],
    ['https://app.cal.com/jane/listing-tour', null],
    ['https://calendly.com/jane/30min', null],
  ])('%s', (url, problem) => expect(bookingUrlProblem(url)).toBe(problem));

  it('builds the webhook addresses with the agent id only when signed in', () => {
    expect(webhookUrl('https://p.test/', 'calcom', 'u 1')).toBe(
      'https://p.test/functions/v1/calcom-webhook?agent_id=u%201',
    );
    expect(webhookUrl('https://p.test', 'calendly', null)).toBe(
      'https://p.test/functions/v1/calendly-webhook',
    );
  });

  it('fakes a booking a day ahead for half an hour', () => {
    const now = Date.UTC(2026, 0, 1, 12);
    const b = testBooking({ now, userId: 'u1', email: null, random: () => 0.5 });
    expect(b.payload.uid).toBe(`test:${now}:iiiiii`);
    expect(b.payload.startTime).toBe('2026-01-02T12:00:00.000Z');
    expect(b.payload.endTime).toBe('2026-01-02T12:30:00.000Z');
    expect(b.payload.metadata).toEqual({ tq_agent_id: 'u1', tq_test: 'true' });
    expect(b.payload.organizer.email).toMatch(/@/);
  });
});

describe('settings export and import', () => {
  it('exports every tq_ key but the alert topic, and the import leaves session and topic alone', () => {
    localStorage.setItem('tq_dark_mode', 'true');
    localStorage.setItem('tq_admin_ntfy_topic', 'secret-topic');
    localStorage.setItem('other_key', 'x');
    const exported = exportSettings();
    expect(exported).toEqual({ tq_dark_mode: 'true' });

    localStorage.setItem('tq_session', 'mine');
    const file = JSON.stringify({
      tq_dark_mode: 'false',
      tq_settings_posting: { photosPerPost: 3 },
      tq_session: 'theirs',
      tq_admin_ntfy_topic: 'theirs',
      other_key: 'clobbered',
    });
    expect(importSettings(file)).toEqual({ ok: true, written: 2 });
    expect(localStorage.getItem('tq_dark_mode')).toBe('false');
    expect(localStorage.getItem('tq_settings_posting')).toBe('{"photosPerPost":3}');
    expect(localStorage.getItem('tq_session')).toBe('mine');
    expect(localStorage.getItem('tq_admin_ntfy_topic')).toBe('secret-topic');
    expect(localStorage.getItem('other_key')).toBe('x');
  });

  it.each([['{broken'], ['[1,2]'], ['"text"'], ['null']])('refuses %s and writes nothing', (text) => {
    localStorage.setItem('tq_dark_mode', 'true');
    expect(importSettings(text)).toEqual({ ok: false });
    expect(localStorage.length).toBe(1);
  });
});

describe('campaign store and referral', () => {
  it('counts and empties the campaigns, keeping the rest of the store', () => {
    localStorage.setItem(
      'tq_campaigns',
      JSON.stringify({ state: { campaigns: [{}, {}], filter: 'x' }, version: 0 }),
    );
    expect(campaignCount()).toBe(2);
    clearCampaigns();
    expect(JSON.parse(localStorage.getItem('tq_campaigns')!)).toEqual({
      state: { campaigns: [], filter: 'x' },
      version: 0,
    });
    expect(campaignCount()).toBe(0);
  });

  it('links the first eight characters of the user id', () => {
    expect(referralLink('https://site.test', '6f1c1b7e-0f4e')).toBe('https://site.test/ref/6f1c1b7e');
  });
});
