import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
  CONNECTED_EXTENSION,
  fakeChannel,
  launchBrowser,
  NO_AGENT_CONTACTS,
  routeOffline,
  screenshotPath,
  seedAcceptedAgent,
  ShellError,
  startStaticServer,
  storeSignedInSession,
  watchPage,
  type FakeChannel,
  type StaticServer,
} from './harness';
import { recordedAnswer, withListingColumns } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };

function mlsRows(): Record<string, unknown>[] {
  return Array.from({ length: 6 }, (_, i) => ({
    id: `mls-${i}`,
    mls_number: `M${1000 + i}`,
    address: `${100 + i} Saguaro Way`,
    city: 'Mesa',
    state: 'AZ',
    zip_code: '85201',
    list_price: 350_000 + i * 1_000,
    bedrooms: 3,
    bathrooms: 2,
    sqft: 1500 + i,
    property_type: 'Single Family Residence',
    listing_category: 'Residential Sale',
    brokerage: 'Desert Realty',
    listing_agent: 'Jane Agent',
    status: 'Active',
    list_date: '2026-05-01',
    photo_urls: [1, 2, 3, 4].map((p) => `https://photos.backend.test/${i}/${p}.png`),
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
  context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
  await routeOffline(context, server.origin);
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on('fetch_listings', withListingColumns(mlsRows()));
  shell.on('fetch_facebook_listings', []);
  shell.on('lookup_listing_agent_contacts', NO_AGENT_CONTACTS);
  shell.on('plugin:dialog|confirm', true);
  shell.on('plugin:notification|is_permission_granted', false);
  shell.on('plugin:notification|request_permission', 'denied');
  // The posting chain is up: extension connected, marketplace session present.
  shell.on('get_extension_status', CONNECTED_EXTENSION);
  shell.on('check_fb_session', { connected: true, loggedIn: true, error: null });
  shell.on('cancel_posting_via_extension', { success: true, cancelled: true, reason: '' });
  shell.on('post_one_listing_via_extension', (a: Record<string, unknown>) => {
    const id = ((a.params as Record<string, unknown>).listing as { id: string }).id;
    if (id === 'mls-1')
      throw new ShellError('composer_post_incomplete: stage=location could not set the location');
    // The program's answer, with a marketplace id of its own per listing.
    return {
      ...recordedAnswer<Record<string, unknown>>('post_one_listing_via_extension'),
      listing_id: `7000${id.slice(4)}`,
    };
  });
  await seedAcceptedAgent(
    context,
    {
      firstName: 'Jane',
      lastName: 'Agent',
      licenseNumber: 'SA1',
      brokerage: 'Desert Realty',
      brokerageLicense: 'B1',
    },
    { once: true },
  );
  page = await context.newPage();
  seen = await watchPage(page);
  await page.clock.install();
});
afterEach(async () => {
  expect(seen.violations).toEqual([]);
  expect(seen.errors).toEqual([]);
  await context.close();
});

const postingPage = () => page.getByTestId('page-posting');

describe('Posting screen', () => {
  it('posts a selection one by one, shows a failure and stops on cancel', async () => {
    await page.goto(`${server.origin}/listings`);
    const listings = page.getByTestId('page-listings');
    await listings.getByRole('tab', { name: 'All Listings' }).click();
    await listings.getByText('6 Total Listings').waitFor();
    for (const id of ['mls-0', 'mls-1', 'mls-2']) await listings.locator(`[data-listing-id="${id}"]`).click();
    await listings.getByText('3 selected').waitFor();
    await listings.getByRole('button', { name: 'Post Now (3)' }).click();
    await page.waitForURL('**/posting');

    await postingPage().getByRole('heading', { name: 'Post to Facebook' }).waitFor();
    await postingPage().getByRole('radio', { name: 'Manual' }).check();
    await postingPage()
      .getByPlaceholder('Enter your custom description...')
      .fill('Bright home near the park.');
    await page.screenshot({ path: screenshotPath('posting-form.png'), fullPage: true });
    await postingPage().getByRole('button', { name: 'Post Now (~3 post(s))' }).click();

    const panel = postingPage().getByLabel('Posting Progress');
    await panel.getByText('Waiting', { exact: false }).waitFor();
    await expect.poll(() => panel.locator('li[data-status="success"]').count()).toBe(1);
    // The banner across the content follows the same run.
    await page.getByTestId('posting-banner').waitFor();

    // Past the wait the second listing fails.
    await page.clock.runFor(10 * 60_000);
    await panel.locator('li[data-status="error"]').waitFor();
    await panel.getByText("Didn't post").click();
    await panel.getByText('composer_post_incomplete: stage=location could not set the location').waitFor();
    await page.screenshot({ path: screenshotPath('posting-progress.png') });

    await panel.getByRole('button', { name: 'Cancel' }).click();
    await postingPage().getByRole('heading', { name: 'Posting Partially Complete' }).waitFor();
    await page.screenshot({ path: screenshotPath('posting.png') });

    const posts = shell.callsOf('post_one_listing_via_extension');
    expect(posts).toHaveLength(2);
    const first = (posts[0]!.params as Record<string, unknown>).listing as Record<string, unknown>;
    expect(String(first.description)).toMatch(/^Bright home near the park\./);
    expect(shell.callsOf('cancel_posting_via_extension')).toHaveLength(1);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_posting_lock'))).toBeNull();

    await postingPage().getByRole('button', { name: 'Retry Failed (1)' }).click();
    await postingPage().getByRole('button', { name: 'Post Now (~1 post(s))' }).waitFor();
  });
});
