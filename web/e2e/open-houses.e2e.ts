import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page, Request } from 'playwright-core';

import {
  DIST,
  FAKE_BACKEND,
  fakeChannel,
  launchBrowser,
  NO_AGENT_CONTACTS,
  reveal,
  screenshotPath,
  seedAcceptedAgent,
  startStaticServer,
  storeSignedInSession,
  watchPage,
  type FakeChannel,
  type StaticServer,
} from './harness';
import { withListingColumns } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';
const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': '*',
  'Access-Control-Allow-Methods': 'GET, POST, PATCH, OPTIONS',
};

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };
let backend: { method: string; url: string; body: unknown }[];
let openHouses: Record<string, unknown>[];

const listings = [
  {
    id: 'mls-1',
    address: '12 Elm St., #4',
    city: 'Mesa',
    state: 'AZ',
    zip_code: '85201',
    list_price: 525_000,
    bedrooms: 3,
    bathrooms: 2,
    sqft: 1850,
    brokerage: 'Desert Realty',
    property_type: 'Single Family Residence',
    listing_category: 'Residential Sale',
    status: 'Active',
    photo_urls: ['https://photos.backend.test/1/a.png'],
  },
  {
    id: 'mls-2',
    address: '9 Oak Ave',
    city: 'Tempe',
    state: 'AZ',
    list_price: 410_000,
    brokerage: 'Desert Realty',
    status: 'Active',
    photo_urls: [],
  },
];

function answerBackend(request: Request): { status: number; body?: string } {
  const url = new URL(request.url());
  const method = request.method();
  if (method === 'OPTIONS') return { status: 204 };
  if (url.origin !== FAKE_BACKEND) return { status: 204 };
  const body = request.postData();
  backend.push({ method, url: request.url(), body: body ? JSON.parse(body) : null });
  if (url.pathname === '/rest/v1/open_houses' && method === 'GET')
    return { status: 200, body: JSON.stringify(openHouses) };
  if (url.pathname === '/rest/v1/open_houses' && method === 'POST') {
    const row = { ...(JSON.parse(body!) as object), id: 'oh-new', posts_published: 0, bookings_count: 0 };
    openHouses = [row, ...openHouses];
    return { status: 201, body: JSON.stringify([row]) };
  }
  return { status: 204 };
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
  backend = [];
  openHouses = [];
  context = await browser.newContext({ viewport: { width: 1400, height: 950 }, acceptDownloads: true });
  const png = readFileSync(join(DIST, 'logo.png'));
  await context.route(
    (url) => url.origin !== server.origin,
    (route) => {
      if (route.request().url().startsWith('https://photos.backend.test/'))
        return route.fulfill({ status: 200, contentType: 'image/png', headers: CORS, body: png });
      const { status, body } = answerBackend(route.request());
      return route.fulfill({ status, headers: CORS, contentType: 'application/json', body });
    },
  );
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on('fetch_listings', withListingColumns(listings));
  shell.on('fetch_facebook_listings', []);
  shell.on('lookup_listing_agent_contacts', NO_AGENT_CONTACTS);
  shell.on('plugin:dialog|confirm', true);
  shell.on('generate_open_house_variants_v2', {
    variants: Array.from({ length: 10 }, (_, i) => ({
      angle: `angle-${i + 1}`,
      label: `Angle ${i + 1}`,
      segment: 'buyers',
      text: `Come see 12 Elm St this weekend. Caption number ${i + 1}. Light all day. Big yard. Coffee on us.`,
    })),
  });
  await seedAcceptedAgent(context, {
    firstName: 'Jane',
    licenseNumber: 'SA1',
    brokerage: 'Desert Realty',
    brokerageLicense: 'B1',
    phone: '+1 (480) 555-0100',
    bookingUrl: 'https://cal.example/jane',
  });
  page = await context.newPage();
  seen = await watchPage(page);
});
afterEach(async () => {
  expect(seen.violations).toEqual([]);
  expect(seen.errors).toEqual([]);
  await context.close();
});

describe('Open Houses screen', () => {
  it('plans an open house, writes ten captions, schedules and launches them', async () => {
    await reveal(page, server.origin, '/open-houses');
    const screen = page.getByTestId('page-open-houses');
    await screen.getByText('No active open houses. Click "+ New Open House" above to plan one.').waitFor();
    await screen.getByRole('button', { name: '+ New Open House' }).click();
    const wizard = page.getByTestId('open-house-wizard');
    await wizard.getByRole('button', { name: /12 Elm St/ }).click();
    await wizard.getByRole('button', { name: 'Next →' }).click();
    await wizard.getByText('Event sessions').waitFor();
    await wizard.getByRole('button', { name: 'Next →' }).click();
    await wizard.getByRole('button', { name: 'Generate 10 variants' }).click();
    await wizard.getByText('10 captions ready. Edit or discard before launch.').waitFor();
    await wizard.getByTestId('caption-card').nth(9).getByRole('button', { name: 'Discard' }).click();
    await page.screenshot({ path: screenshotPath('open-house-captions.png') });
    await wizard.getByRole('button', { name: 'Next →' }).click();
    await wizard.getByText('Schedule 9 posts').waitFor();
    await expect.poll(() => wizard.getByTestId('slot-row').count()).toBe(9);
    await wizard.getByRole('button', { name: 'Next →' }).click();
    await wizard.getByText('Variants: 9 posts').waitFor();
    await wizard.getByRole('button', { name: 'Launch Open House' }).click();
    await page.getByText('Open House scheduled — 9 variants queued').waitFor();

    const row = screen.getByTestId('open-house-row');
    await row.getByText('12 Elm St., #4').waitFor();
    await row.getByText('SCHEDULED').waitFor();
    await page.screenshot({ path: screenshotPath('open-houses-list.png') });
    const insert = backend.find(
      (r) => r.method === 'POST' && r.url.endsWith('/rest/v1/open_houses?select=*'),
    )!;
    expect(insert.body).toMatchObject({
      listing_id: 'mls-1',
      status: 'scheduled',
      agent_name_snap: 'Jane',
      agent_brokerage_snap: 'Desert Realty',
      event_label: expect.stringMatching(/^Open House Saturday \d+\/\d+ 11am-2pm$/),
    });
    await expect
      .poll(() => backend.find((r) => r.url.endsWith('/rest/v1/open_house_posts'))?.body)
      .toHaveLength(9);
    expect(shell.callsOf('generate_open_house_variants_v2')[0]).toMatchObject({ req: { count: 10 } });

    await row.getByRole('button', { name: 'Pause' }).click();
    await page.getByText('Campaign paused.').waitFor();
    expect(backend.find((r) => r.method === 'PATCH')).toMatchObject({
      url: `${FAKE_BACKEND}/rest/v1/open_houses?id=eq.oh-new`,
      body: { status: 'paused' },
    });
  });
});

describe('Open-house QR card and social card', () => {
  it('draws a QR code in the page for the chosen target and makes a listing card to download', async () => {
    await page.goto(`${server.origin}/`);
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('open-house-qr-modal')));
    const qr = page.getByTestId('qr-card');
    await qr.getByText('https://cal.example/jane').waitFor();
    await qr.getByRole('button', { name: /Call me/ }).click();
    await qr.getByText('tel:+14805550100').waitFor();
    const image = qr.getByRole('img', { name: 'QR code' });
    await expect
      .poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0))
      .toBe(true);
    await page.screenshot({ path: screenshotPath('open-house-qr-card.png') });
    // The window opens no second window: the page prints itself, its print sheet alone on paper.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { seen: string[] }).seen = seen;
      window.print = () => seen.push(`print ${document.title}`);
      window.open = () => (seen.push('open'), null);
    });
    await page.getByRole('button', { name: 'Print QR card' }).click();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { seen: string[] }).seen))
      .toEqual(['print Open House —']); // the document trims its title
    const sheet = page.getByTestId('qr-print-card');
    await page.emulateMedia({ media: 'print' });
    await sheet.getByText('Scan with your phone camera').waitFor();
    await page.getByRole('navigation', { name: 'Main' }).waitFor({ state: 'hidden' });
    await page.emulateMedia({ media: 'screen' });
    await sheet.waitFor({ state: 'hidden' });
    await page.getByRole('button', { name: 'Close' }).first().click();

    await page.evaluate(() => window.dispatchEvent(new CustomEvent('open-social-card-modal')));
    const card = page.getByTestId('social-card');
    await card.getByText('Pick a listing above to preview.').waitFor();
    await card.getByRole('button', { name: '12 Elm St., #4 · Mesa' }).click();
    await card.getByRole('img', { name: 'Social card preview' }).waitFor();
    await card.getByRole('button', { name: 'Open House' }).click();
    await card.getByRole('img', { name: 'Social card preview' }).waitFor();
    await page.screenshot({ path: screenshotPath('open-house-social-card.png') });
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download PNG' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('open-house-12-elm-st-4.png');
  });
});
