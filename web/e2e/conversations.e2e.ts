import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
  CONNECTED_EXTENSION,
  FAKE_BACKEND,
  fakeChannel,
  launchBrowser,
  screenshotPath,
  seedAcceptedAgent,
  startStaticServer,
  storeSignedInSession,
  watchPage,
  type FakeChannel,
  type StaticServer,
} from './harness';
import { extensionReply, malformed, recordedAnswer, withListingColumns } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';
const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' };
const MIN = 60_000;
const DAY = 86_400_000;

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };

function conversations(now: number) {
  return [
    {
      id: 't-100',
      buyerName: 'Sam Rivera',
      lastMessage: "We're pre-approved and would love a tour this weekend",
      lastMessageTime: now - 5 * MIN,
      unread: true,
      listingMatch: {
        address: '12 Elm St',
        price: 450000,
        mlsId: 'M1001',
        photoUrl: 'https://photos.backend.test/1.png',
      },
    },
    {
      id: 't-200',
      buyerName: 'Lee Park',
      lastMessage: 'Is this still available?',
      lastMessageTime: now - DAY,
      unread: false,
    },
    {
      id: 't-300',
      buyerName: 'Kay4567',
      lastMessage: 'Kindly pay with a google gift card and I will send a courier',
      lastMessageTime: now - 3 * DAY,
      unread: false,
    },
    {
      id: 't-400',
      buyerName: 'Ana Ortiz',
      lastMessage: 'You: sounds good, see you then',
      lastMessageTime: now - 9 * DAY,
      unread: false,
    },
  ];
}

beforeAll(async () => {
  browser = await launchBrowser();
  server = await startStaticServer();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

beforeEach(async () => {
  context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  await context.route(
    (url) => url.origin !== server.origin,
    (route) => {
      const url = new URL(route.request().url());
      if (url.origin === FAKE_BACKEND && url.pathname === '/rest/v1/permission_requests')
        return route.fulfill({
          status: 200,
          headers: CORS,
          contentType: 'application/json',
          body: JSON.stringify([
            {
              granter_email: 'pat@desert.test',
              granter_name: 'Pat Gomez',
              status: 'approved',
              scope: 'blanket_brokerage',
              created_at: new Date(Date.now() - 2 * DAY).toISOString(),
              responded_at: new Date(Date.now() - 2 * DAY + 90 * MIN).toISOString(),
            },
            { granter_email: 'kim@summit.test', status: 'denied', created_at: new Date().toISOString() },
          ]),
        });
      return route.fulfill({ status: 204, headers: CORS });
    },
  );
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on(
    'fetch_listings',
    withListingColumns([
      {
        id: 'mls-1',
        address: '12 Elm St',
        city: 'Mesa',
        list_price: 450000,
        bedrooms: 3,
        bathrooms: 2,
        status: 'Active',
      },
      {
        id: 'mls-2',
        address: '77 Palm Ave',
        city: 'Mesa',
        list_price: 480000,
        bedrooms: 4,
        bathrooms: 3,
        status: 'Active',
      },
    ]),
  );
  shell.on('fetch_facebook_listings', []);
  shell.on('fetch_conversations', () =>
    extensionReply('fetch_conversations', { conversations: conversations(Date.now()), success: true }),
  );
  // The page reads the listing facts of a match; the stand-in application server answers only a
  // confidence and a listing id, so this answer is not among the recorded ones.
  shell.on(
    'match_conversations',
    malformed({ matches: { 't-100': { address: '12 Elm St', price: 450000, mlsId: 'M1001' } } }),
  );
  shell.on('fetch_thread', (a: Record<string, unknown>) => ({
    ...extensionReply('fetch_thread', { success: true, threadId: String(a.threadId) }),
    messages: [
      {
        id: '1',
        sender: 'buyer',
        text: 'Hi! Is 12 Elm St still open for tours?',
        timestamp: Date.now() - 2 * DAY,
      },
      { id: '2', sender: 'agent', text: 'It is! When works for you?', timestamp: Date.now() - 2 * DAY + MIN },
      {
        id: '3',
        sender: 'buyer',
        text: `We're pre-approved and would love a tour this weekend (${String(a.threadId)})`,
        timestamp: Date.now() - 5 * MIN,
      },
    ],
  }));
  shell.on('generate_reply', (a: Record<string, unknown>) => {
    const p = a.params as Record<string, unknown>;
    if (!p.access_token || !p.message) throw new Error('missing field');
    return {
      success: true,
      suggestions: [
        'Great! Saturday at 10 or 2 — which suits you?',
        'Happy to show it this weekend. Are you free Sunday?',
      ],
    };
  });
  shell.on('plugin:notification|is_permission_granted', true);
  shell.on('plugin:notification|notify', null);
  shell.on('plugin:dialog|confirm', true);
  shell.on('cancel_posting_via_extension', { success: true, cancelled: true, reason: '' });
  await seedAcceptedAgent(
    context,
    {
      firstName: 'Jane',
      lastName: 'Agent',
      licenseNumber: 'SA1',
      brokerage: 'Desert Realty',
      brokerageLicense: 'B1',
      bookingUrl: 'https://book.example.test/jane',
    },
    { once: true, items: { tq_onboarding_complete: 'true' } },
  );
  page = await context.newPage();
  seen = await watchPage(page);
});
afterEach(async () => {
  expect(seen.violations).toEqual([]);
  expect(seen.errors).toEqual([]);
  await context.close();
});

describe('Conversations screen', () => {
  it('triages the inbox, drafts a reply and adds the buyer to the pipeline', async () => {
    await page.goto(`${server.origin}/conversations`);
    const list = page.getByRole('complementary', { name: 'Conversations' });
    await list.getByText('4 conversations').waitFor();
    await expect.poll(() => page.getByTestId('conversation-t-300').getByText('Likely Scam').count()).toBe(1);
    await expect
      .poll(() => page.getByTestId('conversation-t-400').getByText('Awaiting Buyer').count())
      .toBe(1);

    await page.getByTestId('conversation-t-100').click();
    await page.getByText('Replying about: 12 Elm St').waitFor();
    await page.getByText('It is! When works for you?').waitFor();
    await page.getByRole('button', { name: 'Generate Replies' }).click();
    await page.getByRole('button', { name: 'Great! Saturday at 10 or 2 — which suits you?' }).click();
    await expect.poll(() => page.getByRole('textbox', { name: 'Reply' }).inputValue()).toContain('Saturday');
    const reply = shell.callsOf('generate_reply')[0]!.params as Record<string, unknown>;
    expect(reply).toMatchObject({
      message: expect.stringContaining('t-100'),
      context: { conversationId: 't-100', tone: 'professional' },
    });
    await page.screenshot({ path: screenshotPath('conversations.png') });

    await page.getByRole('button', { name: '+ Add to Pipeline' }).click();
    await page.getByText('Sam Rivera added to Pipeline').waitFor();
    await page.getByRole('button', { name: 'Quick Templates' }).click();
    await page.getByText('Smart Replies').waitFor();
    await page.getByTestId('template-buyer-cash').getByRole('button', { name: 'Copy' }).click();
    await page.getByTestId('template-buyer-cash').getByRole('button', { name: 'Copied' }).waitFor();
    await expect
      .poll(() => page.evaluate(() => navigator.clipboard.readText()))
      .toContain('marketing 12 Elm St on behalf of Desert Realty');
    await page.screenshot({ path: screenshotPath('conversations-templates.png') });
  });
});

describe('Pipeline screen', () => {
  it('shows the board, matches inventory and opens the agreement coach', async () => {
    await page.addInitScript(() => {
      const at = (ms: number) => new Date(Date.now() - ms).toISOString();
      localStorage.setItem(
        'tq_leads_v1',
        JSON.stringify({
          state: {
            leads: [
              {
                id: 'l1',
                name: 'Sam Rivera',
                listingAddress: '12 Elm St',
                conversationId: 't-100',
                stage: 'new',
                triageCategory: 'buyer',
                notes: 'Pre-approved, wants a weekend tour',
                buyerCriteria: { priceMin: 400000, priceMax: 500000, cities: ['Mesa'] },
                createdAt: at(3 * 86_400_000),
                updatedAt: at(2 * 86_400_000),
              },
              { id: 'l2', name: 'Lee Park', stage: 'showing', createdAt: at(60_000), updatedAt: at(60_000) },
              { id: 'l3', name: 'Ana Ortiz', stage: 'won', createdAt: at(60_000), updatedAt: at(60_000) },
            ],
          },
          version: 0,
        }),
      );
    });
    await page.goto(`${server.origin}/leads`);
    await page.getByText('2 active · 1 won · 0 lost').waitFor();
    await page.getByRole('button', { name: '⏰ 1 need follow-up' }).waitFor();
    await page.getByTestId('lead-l1').getByRole('button', { name: 'Match' }).click();
    await page.getByText('Listings that match this buyer').waitFor();
    await page.getByText('✓ in Mesa · in price band (score 80)').waitFor();
    await page.screenshot({ path: screenshotPath('pipeline-matches.png') });
    await page.getByRole('button', { name: 'Close' }).first().click();

    await page.getByTestId('lead-l2').getByRole('button', { name: 'Advance →' }).click();
    await page.getByRole('region', { name: 'Won — closed' }).getByText('Lee Park').waitFor();

    await page.getByTestId('lead-l1').getByRole('button', { name: 'BBA' }).click();
    await page
      .getByPlaceholder("Search objections (e.g. 'commission', 'just one house', 'cash')")
      .fill('cash');
    await page.getByRole('button', { name: /do I still need to sign/ }).click();
    const link = page.getByRole('link', { name: 'Email BBA-signing request →' });
    await expect
      .poll(() => link.getAttribute('href'))
      .toContain('subject=Quick%20step%20before%20we%20tour%2012%20Elm%20St');
    await page.screenshot({ path: screenshotPath('pipeline.png') });
  });
});

describe('Activity screen', () => {
  it('follows a real background run and summarises history and permissions', async () => {
    // The scheduled post below is due at once; its posts wait until the test lets them through.
    let release = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    shell.on('get_extension_status', CONNECTED_EXTENSION);
    shell.on('check_fb_session', { connected: true, loggedIn: true, error: null });
    shell.on('post_one_listing_via_extension', async (a: Record<string, unknown>) => {
      const id = ((a.params as Record<string, unknown>).listing as { id: string }).id;
      await held;
      return { ...recordedAnswer('post_one_listing_via_extension'), listing_id: `7000${id.length}` };
    });
    await page.addInitScript(() => {
      if (sessionStorage.getItem('seeded-activity')) return;
      sessionStorage.setItem('seeded-activity', '1');
      const at = (ms: number) => new Date(Date.now() - ms).toISOString();
      localStorage.setItem(
        'tq_scheduled_posts',
        JSON.stringify([
          {
            id: 's-1',
            status: 'pending',
            scheduledFor: at(60_000),
            createdAt: at(3_600_000),
            listingCount: 2,
            listingAddresses: ['12 Elm St', '77 Palm Ave'],
            listings: [
              { id: 'mls-1', address: '12 Elm St', city: 'Mesa', photo_urls: [] },
              { id: 'mls-2', address: '77 Palm Ave', city: 'Mesa', photo_urls: [] },
            ],
            postSettings: { descriptionSource: 'manual', customDescription: 'A lovely home in Mesa.' },
          },
        ]),
      );
      localStorage.setItem(
        'tq_posting_history',
        JSON.stringify([
          {
            id: 'h1',
            date: at(2 * 86_400_000),
            successCount: 1,
            failedCount: 1,
            successListings: ['12 Elm St'],
            failedListings: ['77 Palm Ave'],
            listings: [
              { id: 'mls-1', address: '12 Elm St', status: 'success' },
              { id: 'mls-2', address: '77 Palm Ave', status: 'failed' },
            ],
            retryableIds: ['mls-2'],
          },
        ]),
      );
    });
    await page.goto(`${server.origin}/activity`);
    await page.getByText('1 listing(s) failed across 1 session(s) (last 14 days)').waitFor();
    await page.getByText(/pat@desert.test · 1 ask\(s\) · responds in 1.5h/).waitFor();
    await page.getByText('2 listings · 2 total posts · 50% posted OK').waitFor();

    // The background scheduler takes the posting lock and starts; the queue follows it.
    const queue = page.getByRole('region', { name: 'Active Queue' });
    await queue.getByText('Scheduled').waitFor({ timeout: 30_000 });
    await queue.getByText(/Posting in progress/).waitFor();
    await expect.poll(() => shell.callsOf('post_one_listing_via_extension').length).toBe(1);
    await page.screenshot({ path: screenshotPath('activity.png'), fullPage: true });

    await queue.getByRole('button', { name: 'Cancel' }).click();
    await expect.poll(() => shell.callsOf('cancel_posting_via_extension').length).toBe(1);
    release();
    await queue.getByText('No active posting right now').waitFor({ timeout: 30_000 });
    // The run is over: the schedule entry is settled and the history has the new session.
    const status = () =>
      page.evaluate(() => JSON.parse(localStorage.getItem('tq_scheduled_posts') ?? '[]')[0]?.status);
    await expect.poll(status).not.toBeUndefined();
    await expect.poll(status).not.toMatch(/^(pending|in_progress)$/);
  });
});
