import { readFileSync } from 'node:fs';

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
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
import { extensionReply, withListingColumns } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';
const DAY = 86_400_000;
const CITIES: Record<string, string[]> = { AZ: ['Mesa', 'Phoenix', 'Tempe'], NV: ['Henderson', 'Reno'] };
const BROKERAGES = ['HomeSmart (HS01)', 'Desert Realty', 'Keller Williams Realty', 'Summit Homes'];

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };

/** 300 MLS rows spread over two states, four brokerages and three property types. */
function mlsRows(n = 300): Record<string, unknown>[] {
  return Array.from({ length: n }, (_, i) => {
    const state = i % 5 === 0 ? 'NV' : 'AZ';
    const cities = CITIES[state]!;
    return {
      id: `mls-${i}`,
      mls_number: `M${1000 + i}`,
      address: `${100 + i} Saguaro Way`,
      city: cities[i % cities.length],
      state,
      zip_code: state === 'NV' ? '89002' : '85201',
      list_price: 250_000 + i * 1_000,
      bedrooms: 1 + (i % 5),
      bathrooms: 1 + (i % 3),
      sqft: 1200 + i,
      property_type: ['Single Family Residence', 'Condominium', 'Townhome'][i % 3],
      listing_category: 'Residential Sale',
      brokerage: BROKERAGES[i % BROKERAGES.length],
      listing_agent: `Agent ${i}`,
      status: 'Active',
      list_date: '2026-05-01',
      photo_urls: [
        `https://photos.backend.test/${i}/a.png`,
        `https://photos.backend.test/${i}/b.png`,
        `https://photos.backend.test/${i}/c.png`,
      ],
    };
  });
}

/** Marketplace rows: the first two posted 10 and 20 days ago, the rest today. */
function marketplaceRows(): Record<string, unknown>[] {
  return Array.from({ length: 12 }, (_, i) => {
    const postedAt = new Date(Date.now() - (i === 0 ? 10 : i === 1 ? 20 : 0) * DAY - 60_000).toISOString();
    return {
      id: `row-${i}`,
      user_id: '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11',
      facebook_post_id: `${9000 + i}`,
      address: `${i + 1} Market St`,
      price: 300_000 + i,
      beds: 3,
      baths: 2,
      status: 'active',
      created_at: postedAt,
      synced_at: postedAt,
    };
  });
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
  context = await browser.newContext({ viewport: { width: 1500, height: 1000 }, acceptDownloads: true });
  await routeOffline(context, server.origin);
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on('fetch_listings', withListingColumns(mlsRows()));
  shell.on('fetch_facebook_listings', marketplaceRows());
  shell.on('lookup_listing_agent_contacts', NO_AGENT_CONTACTS);
  shell.on('plugin:dialog|confirm', true);
  await seedAcceptedAgent(context, {
    firstName: 'Jane',
    lastName: 'Agent',
    licenseNumber: 'SA1',
    brokerage: 'Desert Realty',
    brokerageLicense: 'B1',
  });
  page = await context.newPage();
  seen = await watchPage(page);
});
afterEach(async () => {
  expect(seen.violations).toEqual([]);
  expect(seen.errors).toEqual([]);
  await context.close();
});

const listingsPage = () => page.getByTestId('page-listings');
const total = () => listingsPage().getByTestId('listings-total').textContent();
const renderedRows = () => listingsPage().locator('.listings-scroll [data-listing-id]');

async function openListings(): Promise<void> {
  await page.goto(`${server.origin}/listings`);
  await listingsPage().getByText('12 Total Listings').waitFor();
}

async function openAllListings(): Promise<void> {
  await openListings();
  await listingsPage().getByRole('tab', { name: 'All Listings' }).click();
  await listingsPage().getByText('300 Total Listings').waitFor();
}

describe('Listings screen', () => {
  it('shows a few hundred listings virtualised, filters them and hands a selection to Posting', async () => {
    await openAllListings();
    // Only the visible rows and ten beyond are in the page.
    await expect.poll(() => renderedRows().count()).toBeLessThan(40);
    const first = renderedRows().first();
    await expect.poll(() => first.textContent()).toContain('100 Saguaro Way');
    await expect.poll(() => first.textContent()).toContain('HomeSmart');
    await expect.poll(() => first.locator('[data-permission]').getAttribute('data-permission')).toBe('none');
    const own = listingsPage().locator('[data-listing-id="mls-1"] [data-permission]');
    await expect.poll(() => own.getAttribute('title')).toBe('Locked — confirm broker permission to post');

    const cities = listingsPage().getByLabel('City');
    await listingsPage().getByLabel('State').selectOption('NV');
    await expect.poll(() => total()).toBe('60 Total Listings');
    await expect
      .poll(() => cities.locator('option').allTextContents())
      .toEqual(['All Cities', 'Henderson', 'Reno']);
    await listingsPage().getByLabel('Type').selectOption('Apartment');
    await expect.poll(() => total()).toBe('20 Total Listings');
    await listingsPage().getByLabel('Min $').fill('abc');
    await expect.poll(() => total()).toBe('20 Total Listings');
    await listingsPage().getByLabel('Max $').fill('300000');
    await expect.poll(() => total()).toBe('3 Total Listings');
    await listingsPage().getByRole('button', { name: 'Reset' }).click();
    await expect.poll(() => total()).toBe('300 Total Listings');

    await listingsPage().getByPlaceholder('Search address, listing ID, ref #, agent...').fill('m1299');
    await expect.poll(() => total()).toBe('1 Total Listings');
    await listingsPage().getByRole('button', { name: 'Reset' }).click();

    // Scrolling brings the last rows in.
    await listingsPage()
      .getByTestId('listings-scroll')
      .evaluate((el) => (el.scrollTop = el.scrollHeight));
    await listingsPage().locator('[data-listing-id="mls-299"]').waitFor();

    await listingsPage().getByRole('button', { name: 'First 10' }).click();
    await listingsPage().getByText('10 selected').waitFor();
    await listingsPage().locator('[data-listing-id="mls-295"]').click();
    await listingsPage().getByText('11 selected').waitFor();
    await page.screenshot({ path: screenshotPath('listings.png') });

    await listingsPage().getByRole('button', { name: 'Post Now (11)' }).click();
    await page.waitForURL('**/posting');
    const navState = await page.evaluate(() => (history.state as { usr?: unknown }).usr);
    expect(navState).toMatchObject({ source: '/listings' });
    expect((navState as { selectedIds: string[] }).selectedIds).toHaveLength(11);
  });

  it('clears the selection and the filters when the tab changes and remembers the tab', async () => {
    await openAllListings();
    await listingsPage().getByLabel('State').selectOption('AZ');
    await listingsPage().getByRole('button', { name: 'Select All (240)' }).click();
    await listingsPage().getByText('240 selected').waitFor();
    await listingsPage().getByRole('tab', { name: 'Live Listings' }).click();
    await listingsPage().getByText('0 selected').waitFor();
    await expect.poll(() => total()).toBe('12 Total Listings');
    await expect.poll(() => listingsPage().getByLabel('State').inputValue()).toBe('all');
    await expect.poll(() => page.evaluate(() => sessionStorage.getItem('tq_listings_tab'))).toBe('live');
  });

  it('shows health on the live tab and renews only posts a week old or more', async () => {
    // The extension's reply names the post it renewed.
    shell.on('renew_facebook_listing', (a: Record<string, unknown>) =>
      extensionReply('renew_facebook_listing', {
        listingId: String((a.params as { listing_id: string }).listing_id).replace(/^fb-/, ''),
        success: true,
      }),
    );
    await openListings();
    const old = listingsPage().locator('[data-listing-id="row-0"]');
    const fresh = listingsPage().locator('[data-listing-id="row-5"]');
    await expect.poll(() => old.textContent()).toContain('Good (10d)');
    await expect
      .poll(() => listingsPage().locator('[data-listing-id="row-1"]').textContent())
      .toContain('Aging (20d)');
    await expect.poll(() => fresh.textContent()).toContain('Fresh (0d)');
    await expect.poll(() => fresh.getByRole('button', { name: 'Renew' }).count()).toBe(0);
    // The box counts the MLS listings a post can be linked to, not the rows of this tab.
    await listingsPage().getByText('Hide linked (300)').waitFor();
    await old.getByRole('button', { name: 'Renew' }).click();
    await old.getByText('Fresh (0d)').waitFor();
    expect(shell.callsOf('renew_facebook_listing')[0]).toMatchObject({
      params: { listing_id: '9000', user_id: '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11' },
    });

    await listingsPage().getByRole('tab', { name: 'All Listings' }).click();
    await listingsPage().getByText('300 Total Listings').waitFor();
    await expect.poll(() => listingsPage().getByRole('columnheader', { name: 'Status' }).count()).toBe(1);
    await expect.poll(() => renderedRows().first().textContent()).toContain('Not Posted');
    await expect.poll(() => listingsPage().getByRole('button', { name: 'Renew' }).count()).toBe(0);
  });

  it('deletes one listing and then a selection through the extension and dismisses them', async () => {
    shell.on(
      'delete_marketplace_listings',
      extensionReply('delete_marketplace_listings', { success: true, deletedCount: 1, results: [] }),
    );
    // The bulk delete's pre-flight self-test needs the extension and the Facebook session.
    shell.on('get_extension_status', { connected: true, state: 'CONNECTED' });
    shell.on('check_fb_session', { connected: true, loggedIn: true });
    await openListings();
    await listingsPage().locator('[data-listing-id="row-3"]').getByRole('button', { name: 'Delete' }).click();
    // The deletion is recorded in the outbox first, so the row goes a moment later.
    await listingsPage().getByText('11 Total Listings').waitFor();
    const ledger = () => [...(shell.storeFiles.get('outbox.json')?.values() ?? [])];
    await expect
      .poll(ledger)
      .toMatchObject([
        { kind: 'fb.delete_listing', status: 'completed', attempts: 1, payload: { listing_id: '9003' } },
      ]);
    expect(shell.callsOf('plugin:dialog|confirm')[0]).toEqual({
      message: 'Delete "4 Market St" from Facebook Marketplace and the app?',
      title: 'Delete Listing',
      kind: 'warning',
    });
    expect(shell.callsOf('delete_marketplace_listings')[0]).toMatchObject({
      params: { listing_ids: ['9003'] },
    });

    await listingsPage().getByRole('button', { name: 'First 5' }).click();
    await listingsPage().getByRole('button', { name: 'Delete Selected' }).click();
    await listingsPage().getByText('6 Total Listings').waitFor();
    await page.getByText('Successfully deleted 5 listing(s).').waitFor();
    expect(shell.callsOf('delete_marketplace_listings')).toHaveLength(6);
    await expect
      .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('tq_dismissed_listings') ?? '[]')))
      .toHaveLength(6);
  });

  it('imports a CSV and reloads the MLS list; Clear App empties the app and leaves Facebook alone', async () => {
    shell.on('import_csv', { imported: 5 });
    await openAllListings();
    shell.on('fetch_listings', withListingColumns(mlsRows(305)));
    await listingsPage().getByRole('button', { name: 'Import CSV' }).click();
    await listingsPage().getByText('305 Total Listings').waitFor();
    expect(shell.callsOf('import_csv')[0]).toMatchObject({
      params: { user_id: '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11', preview_only: false },
    });

    await listingsPage().getByRole('button', { name: 'Clear FB' }).click();
    await page.getByText('Use the Sync FB feature to manage Facebook listings.').waitFor();
    await listingsPage().getByRole('button', { name: 'Clear App' }).click();
    await listingsPage().getByText('No listings found. Try adjusting your filters.').waitFor();
    expect(shell.callsOf('plugin:dialog|confirm').at(-1)).toMatchObject({ title: 'Clear App' });
    expect(shell.callsOf('delete_marketplace_listings')).toEqual([]);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_live_listings'))).toBeNull();
  });

  it('shows the load error after three attempts and fetches again on Retry', async () => {
    await page.clock.install();
    shell.on('fetch_listings', () => {
      throw new ShellError('Failed to fetch listings page: 503 upstream');
    });
    shell.on('fetch_facebook_listings', []);
    await page.goto(`${server.origin}/listings`);
    await listingsPage().getByRole('tab', { name: 'All Listings' }).click();
    // Attempts follow 5 s and then 10 s after the one before.
    await expect.poll(() => shell.callsOf('fetch_listings').length).toBe(1);
    await page.clock.runFor(5_000);
    await expect.poll(() => shell.callsOf('fetch_listings').length).toBe(2);
    await page.clock.runFor(10_000);
    const alert = listingsPage().getByRole('alert');
    await alert.waitFor();
    await expect.poll(() => alert.textContent()).toContain('Failed to load listings. Check your connection.');
    expect(shell.callsOf('fetch_listings')).toHaveLength(3);

    shell.on('fetch_listings', withListingColumns(mlsRows(40)));
    await alert.getByRole('button', { name: 'Retry' }).click();
    await listingsPage().getByText('40 Total Listings').waitFor();
  });

  it('previews a listing with its photo carousel', async () => {
    await openAllListings();
    await listingsPage()
      .locator('[data-listing-id="mls-2"]')
      .getByRole('button', { name: 'Preview' })
      .click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('1 / 3').waitFor();
    await expect.poll(() => dialog.locator('.modal-title').textContent()).toBe('102 Saguaro Way');
    await dialog.getByRole('button', { name: 'Previous photo' }).click();
    await dialog.getByText('3 / 3').waitFor();
    await dialog.getByRole('button', { name: 'Next photo' }).click();
    await dialog.getByText('1 / 3').waitFor();
    await expect.poll(() => dialog.textContent()).toContain('$252,000');
    await expect.poll(() => dialog.textContent()).toContain('1,202');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it('exports the filtered rows as CSV', async () => {
    await openAllListings();
    await listingsPage().getByLabel('State').selectOption('NV');
    await listingsPage().getByLabel('City').selectOption('Reno');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      listingsPage().getByRole('button', { name: 'Export CSV' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe(`listings-export-${new Date().toISOString().slice(0, 10)}.csv`);
    const text = readFileSync((await download.path())!, 'utf8');
    const lines = text.split('\n');
    expect(lines[0]).toBe('Listing ID,Address,City,State,Zip,Price,Beds,Baths,Type,Status');
    expect(lines).toHaveLength(31);
    expect(lines[1]).toBe(
      '"M1005","105 Saguaro Way","Reno","NV","89002","255000","1","3","Townhouse","Active"',
    );
  });
});
