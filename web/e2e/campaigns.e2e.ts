import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
  fakeChannel,
  launchBrowser,
  NO_AGENT_CONTACTS,
  reveal,
  screenshotPath,
  seedAcceptedAgent,
  sessionFor,
  startStaticServer,
  watchPage,
  type FakeChannel,
  type StaticServer,
} from './harness';
import { withListingColumns } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };

function mlsRows(): Record<string, unknown>[] {
  return Array.from({ length: 8 }, (_, i) => ({
    id: `mls-${i}`,
    address: `${100 + i} Saguaro Way`,
    city: i % 2 === 0 ? 'Mesa' : 'Tempe',
    state: 'AZ',
    zip_code: '85201',
    list_price: 600_000 + i * 50_000,
    bedrooms: 2 + (i % 3),
    bathrooms: 2,
    sqft: 1500 + i * 100,
    property_type: 'Single Family Residence',
    listing_category: 'Residential Sale',
    brokerage: i === 7 ? 'Sunset Homes' : 'Desert Realty',
    status: 'Active',
    photo_urls: Array.from({ length: 24 }, (_, p) => `https://photos.backend.test/${i}/${p}.png`),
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
  await context.route(
    (url) => url.origin !== server.origin,
    (route) =>
      route.fulfill({
        status: 204,
        headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' },
      }),
  );
  shell = await fakeChannel(context);
  const record = sessionFor(EMAIL, 1);
  const withBrokerage = (r: Record<string, unknown>) => ({
    ...r,
    user: { ...(r.user as object), user_metadata: { brokerage: 'Desert Realty' } },
  });
  shell.protectedStore.set('tq_session', JSON.stringify(withBrokerage(record)));
  shell.on('refresh_token', withBrokerage(sessionFor(EMAIL, 2)));
  shell.on('fetch_listings', withListingColumns(mlsRows()));
  shell.on('fetch_facebook_listings', []);
  shell.on('lookup_listing_agent_contacts', NO_AGENT_CONTACTS);
  shell.on('plugin:dialog|confirm', true);
  await seedAcceptedAgent(context, {
    firstName: 'Jane',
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

describe('Campaigns screen', () => {
  it('creates a campaign across brokerages in the wizard and lists it as a card', async () => {
    await reveal(page, server.origin, '/campaigns');
    const screen = page.getByTestId('page-campaigns');
    await screen.getByText('No campaigns yet').waitFor();
    await screen.getByRole('button', { name: 'Create Your First Campaign' }).click();
    await screen.getByPlaceholder('e.g., Scottsdale Luxury Homes').fill('Mesa Evenings');
    await screen.getByPlaceholder('$0').pressSequentially('700', { delay: 20 });
    await expect.poll(() => screen.getByPlaceholder('$0').inputValue()).toBe('$700K');
    await screen.getByRole('button', { name: 'All Cities' }).click();
    await screen.getByRole('checkbox', { name: 'Mesa (3)' }).check();
    await page.mouse.click(5, 900);
    await screen.getByText('~3 listings match').waitFor();
    await screen
      .getByRole('button', { name: 'All Cities' })
      .or(screen.getByRole('button', { name: '1 selected' }))
      .first()
      .waitFor();
    await screen.getByRole('button', { name: '1 selected' }).click();
    await screen.getByRole('button', { name: 'Clear all' }).click();
    await page.mouse.click(5, 900);
    await screen.getByText(/Includes listings from brokerages other than yours/).waitFor();
    await page.screenshot({ path: screenshotPath('campaigns-wizard-filters.png') });

    await screen.getByRole('button', { name: 'Continue' }).click();
    await screen.getByText('Posting Strategy').waitFor();
    await screen.getByRole('button', { name: 'Continue' }).click();
    await screen.getByText('Posting Window').waitFor();
    await screen.getByRole('button', { name: 'Weekdays Only' }).click();
    await screen.getByRole('button', { name: 'Continue' }).click();
    await screen.getByText('Multi-Brokerage Warning').waitFor();
    await screen.getByText('Desert Realty (yours)').waitFor();
    const go = screen.getByRole('button', { name: 'Continue' });
    await expect.poll(() => go.isDisabled()).toBe(true);
    for (const box of await screen.getByRole('checkbox').all()) await box.check();
    await go.click();
    await screen.getByText('Campaign Summary').waitFor();
    await screen.getByText('10 PM – 7 AM, weekdays').waitFor();
    await screen.getByRole('button', { name: 'Activate Campaign' }).click();

    const card = screen.getByTestId('campaign-card');
    await card.getByText('Mesa Evenings').waitFor();
    await card.getByText('Active').waitFor();
    await card.getByText('$700K').waitFor();
    await card.getByText('10 PM – 7 AM weekdays').waitFor();
    await page.screenshot({ path: screenshotPath('campaigns-list.png') });
    await expect
      .poll(() =>
        page.evaluate(
          () => JSON.parse(localStorage.getItem('tq_campaigns') ?? 'null')?.state?.campaigns?.[0],
        ),
      )
      .toMatchObject({
        name: 'Mesa Evenings',
        status: 'active',
        cadence: 'weekdays',
        filters: { minPrice: 700_000 },
        brokerageAcknowledged: true,
      });

    await card.getByRole('button', { name: 'Pause' }).click();
    await card.getByText('Paused').waitFor();
    await card.getByRole('button', { name: 'Delete' }).click();
    await screen.getByText('No campaigns yet').waitFor();
    expect(shell.callsOf('plugin:dialog|confirm')[0]).toMatchObject({
      message: 'Delete this campaign? This cannot be undone.',
    });
  });

  it('clears a price bound with Backspace at the end of "$750K"', async () => {
    await reveal(page, server.origin, '/campaigns');
    const screen = page.getByTestId('page-campaigns');
    await screen.getByRole('button', { name: 'Create Your First Campaign' }).click();
    const price = screen.getByPlaceholder('$0');
    await price.pressSequentially('750', { delay: 20 });
    await expect.poll(() => price.inputValue()).toBe('$750K');
    await price.press('End');
    for (const shown of ['$75K', '$7K', '']) {
      await price.press('Backspace');
      await expect.poll(() => price.inputValue()).toBe(shown);
    }
  });
});
