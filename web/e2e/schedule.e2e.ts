import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
  FAKE_APP_SERVER,
  FAKE_BACKEND,
  fakeChannel,
  launchBrowser,
  NO_AGENT_CONTACTS,
  screenshotPath,
  seedAcceptedAgent,
  startStaticServer,
  storeSignedInSession,
  watchPage,
  type FakeChannel,
  type StaticServer,
  ShellError,
} from './harness';
import { extensionReply, recordedError, withListingColumns } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';
const USER_ID = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';
const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' };

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };
let outside: { method: string; url: string; body: string | null }[];

function mlsRows(n = 14): Record<string, unknown>[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `mls-${i}`,
    mls_number: `M${1000 + i}`,
    address: `${100 + i} Saguaro Way`,
    city: 'Mesa',
    state: 'AZ',
    zip_code: '85201',
    list_price: 300_000 + i * 1_000,
    bedrooms: 3,
    bathrooms: 2,
    property_type: 'Single Family Residence',
    listing_category: 'Residential Sale',
    brokerage: 'Desert Realty',
    status: 'Active',
    list_date: '2026-05-01',
    photo_urls: Array.from({ length: 6 }, (_, k) => `https://photos.backend.test/${i}/${k}.png`),
  }));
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
  context = await browser.newContext({ viewport: { width: 1400, height: 950 } });
  outside = [];
  await context.route(
    (url) => url.origin !== server.origin,
    (route) => {
      const request = route.request();
      if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: CORS });
      outside.push({ method: request.method(), url: request.url(), body: request.postData() });
      const url = new URL(request.url());
      if (url.origin === FAKE_APP_SERVER && url.pathname === '/api/ping')
        return route.fulfill({
          status: 200,
          headers: CORS,
          contentType: 'application/json',
          body: '{"ok":true}',
        });
      if (url.origin === FAKE_BACKEND && url.pathname === '/rest/v1/listing_metrics_daily')
        return route.fulfill({ status: 201, headers: CORS });
      return route.fulfill({ status: 204, headers: CORS });
    },
  );
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on('fetch_listings', withListingColumns(mlsRows()));
  shell.on('fetch_facebook_listings', []);
  shell.on('lookup_listing_agent_contacts', NO_AGENT_CONTACTS);
  shell.on('plugin:dialog|confirm', true);
  await seedAcceptedAgent(
    context,
    {
      firstName: 'Jane',
      licenseNumber: 'SA1',
      brokerage: 'Desert Realty',
      brokerageLicense: 'B1',
    },
    {
      once: true,
      items: { tq_settings_posting: JSON.stringify({ photosPerPost: 5, delayBetweenPosts: 8 }) },
    },
  );
  page = await context.newPage();
  seen = await watchPage(page);
});
afterEach(async () => {
  expect(seen.violations).toEqual([]);
  expect(seen.errors).toEqual([]);
  await context.close();
});

const stored = (key: string) => page.evaluate((k) => localStorage.getItem(k), key);

describe('Schedule screen', () => {
  it('schedules the selected listings weekly, then lists and cancels the entry', async () => {
    await page.goto(`${server.origin}/listings`);
    const listings = page.getByTestId('page-listings');
    await listings.getByRole('tab', { name: 'All Listings' }).click();
    await listings.getByText('14 Total Listings').waitFor();
    await listings.getByRole('button', { name: 'First 10' }).click();
    await listings.locator('[data-listing-id="mls-12"]').click();
    await listings.getByText('11 selected').waitFor();
    await listings.getByRole('button', { name: 'Schedule (11)' }).click();
    await page.waitForURL('**/schedule');

    const schedule = page.getByTestId('page-schedule');
    await schedule.getByText('Schedule Your Strategy').waitFor();
    await schedule.getByText('~10 listing(s) selected').waitFor();
    await schedule.getByText('You selected 11 — scheduling your first 10.').waitFor();
    await schedule.getByText('Photos per post: 5').waitFor();
    await schedule.getByText('Delay between posts ~8 min').waitFor();

    // A start earlier than now today is refused.
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    await schedule.getByLabel('Date').fill(today);
    await schedule.getByLabel('Start Time').selectOption('00:00');
    await schedule.getByText('Scheduled time must be in the future.').waitFor();
    await expect.poll(() => schedule.getByRole('button', { name: 'Schedule' }).isDisabled()).toBe(true);

    const tomorrow = await page.evaluate(() => {
      const d = new Date();
      const t = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1);
      return `${t.getFullYear()}-${String(t.getMonth() + 1).padStart(2, '0')}-${String(t.getDate()).padStart(2, '0')}`;
    });
    await schedule.getByLabel('Date').fill(tomorrow);
    await schedule.getByLabel('Start Time').selectOption('10:30');
    await schedule.getByLabel('End Time').selectOption('16:00');
    await schedule.getByRole('button', { name: 'Weekly' }).click();
    await schedule.getByText('Your smart posting strategy').waitFor();
    await schedule.getByRole('switch', { name: 'Address' }).click();
    // The switch turns on once the shell's confirm dialog has said yes.
    await schedule.locator('[role=switch][aria-checked=true]').waitFor();
    expect(shell.callsOf('plugin:dialog|confirm')[0]).toMatchObject({ kind: 'warning' });
    await schedule
      .getByTestId('schedule-mix')
      .getByText('~10 post(s) · ~5 photos each · ~8 min spacing · smart rotation active')
      .waitFor();
    await page.screenshot({ path: screenshotPath('schedule.png') });
    await schedule.getByRole('button', { name: 'Schedule' }).click();
    await page.waitForURL('**/listings');

    const entries = async () => JSON.parse((await stored('tq_scheduled_posts')) ?? '[]') as unknown[];
    await expect.poll(entries).toHaveLength(1);
    expect((await entries())[0]).toMatchObject({
      scheduledFor: `${tomorrow}T10:30:00`,
      scheduledEndTime: `${tomorrow}T16:00:00`,
      repeat: 'weekly',
      status: 'pending',
      listingCount: 10,
      postSettings: { photoCount: 5, delayBetweenPosts: 480, includeAddress: true, descriptionSource: 'ai' },
    });

    await page.getByRole('button', { name: 'Scheduled', exact: true }).click();
    const dialog = page.locator('[role=dialog]', { hasText: 'Scheduled Posts' });
    await dialog.getByText('10 listing(s)').waitFor();
    await dialog.getByText('Pending').waitFor();
    await dialog.getByText('Repeats weekly').waitFor();
    await page.screenshot({ path: screenshotPath('scheduled-posts.png') });
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.getByText('No scheduled posts yet').waitFor();
    await expect.poll(() => stored('tq_scheduled_posts')).toBe('[]');
  });
});

describe('Marketplace Sync dialog', () => {
  it('runs the pre-flight, syncs, imports the new posts and writes the metrics snapshot', async () => {
    shell.on('get_extension_status', { connected: true, state: 'CONNECTED' });
    shell.on('check_fb_session', { connected: true, loggedIn: true, error: null });
    shell.on('get_sidecar_health', () => {
      throw new ShellError(recordedError('get_sidecar_health', 'not a command of this program'));
    });
    shell.on('send_auth_to_extension', null);
    shell.on('sync_via_extension', async () => {
      await new Promise((r) => setTimeout(r, 300));
      return extensionReply('sync_via_extension', {
        success: true,
        total: 3,
        listings: [
          { facebookPostId: '7001', title: '12 Oak Ave', price: '$425,000', status: 'ACTIVE', views: 40 },
          { facebookPostId: '7002', title: '9 Pine Rd', price: 310000, location: 'Mesa, AZ' },
          { facebookPostId: '7003', title: 'Cached Home' },
        ],
      });
    });
    await context.addInitScript(() => {
      if (localStorage.getItem('tq_live_listings')) return;
      localStorage.setItem(
        'tq_live_listings',
        JSON.stringify([
          {
            id: 'fb-7003',
            facebook_post_id: '7003',
            address: 'Cached Home',
            posted_at: '2026-12-01T00:00:00Z',
          },
          { id: 'local-1', address: '12 OAK AVE ', posted_at: '2026-12-02T00:00:00Z' },
        ]),
      );
    });
    await page.goto(`${server.origin}/`);
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await page.getByRole('button', { name: 'Sync FB' }).click();
    const dialog = page.locator('[role=dialog]', { hasText: 'Marketplace Sync' });
    await dialog.getByText('Chrome extension connected').waitFor();
    await dialog.getByRole('button', { name: 'Full Sync' }).click();
    // 12 Oak Ave got its marketplace id by title; 9 Pine Rd is imported right after the answer.
    await dialog.getByText('All listings already imported').waitFor();
    await dialog.getByText(/^1 listing\(s\) imported \(\d+s\)$/).waitFor();
    expect(shell.callsOf('sync_via_extension')[0]).toMatchObject({ knownIds: [] });
    const cache = async () =>
      JSON.parse((await stored('tq_live_listings')) ?? '[]') as Record<string, unknown>[];
    await expect
      .poll(async () => (await cache()).map((e) => e.id))
      .toEqual(['fb-7003', 'fb-7001', 'fb-7002']);
    expect((await cache())[2]).toMatchObject({ source: 'fb_sync', list_price: 310000, city: 'Mesa, AZ' });

    await expect
      .poll(() => outside.filter((r) => r.url.endsWith('/rest/v1/listing_metrics_daily')).length)
      .toBe(1);
    const metrics = outside.find((r) => r.url.endsWith('/rest/v1/listing_metrics_daily'))!;
    const rows = JSON.parse(metrics.body!) as Record<string, unknown>[];
    expect(rows.map((r) => [r.listing_facebook_id, r.list_price, r.user_id])).toEqual([
      ['7001', 425000, USER_ID],
      ['7002', 310000, USER_ID],
      ['7003', null, USER_ID],
    ]);
    await page.screenshot({ path: screenshotPath('sync-done.png') });

    // The extension's own failure ends in the error view with a way back.
    shell.on(
      'sync_via_extension',
      extensionReply('sync_via_extension', {
        success: false,
        error: 'EXTENSION_DISCONNECTED: the extension went away',
        stage: 'listings',
      }),
    );
    await dialog.getByRole('button', { name: 'Close' }).last().click();
    await page.getByRole('button', { name: 'Sync FB' }).click();
    await dialog.getByRole('button', { name: 'Quick Sync' }).click();
    await dialog.getByText('Chrome extension not connected').waitFor();
    await dialog.getByText('the extension went away').waitFor();
    expect((shell.callsOf('sync_via_extension')[1]!.knownIds as string[]).sort()).toEqual([
      '7001',
      '7002',
      '7003',
    ]);
    await page.screenshot({ path: screenshotPath('sync-error.png') });
    await dialog.getByRole('button', { name: 'Back' }).click();
    await dialog.getByRole('button', { name: 'Full Sync' }).waitFor();
  });
});
