import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
  fakeChannel,
  launchBrowser,
  screenshotPath,
  seedAcceptedAgent,
  startStaticServer,
  storeSignedInSession,
  ShellError,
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
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on('get_ai_status', { mode: 'local', modelStatus: 'not_downloaded', modelPath: null });
  shell.on('plugin:notification|is_permission_granted', true);
  shell.on('plugin:notification|notify', null);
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

async function openFrame(path = '/'): Promise<void> {
  await page.goto(`${server.origin}${path}`);
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
}

const palette = () => page.getByRole('dialog', { name: 'Command palette' });

/** A manual run of three listings; by default the first post never answers and the test sends the events. */
async function startManualRun(
  answer: (listingId: string) => unknown = () => new Promise(() => {}),
): Promise<void> {
  const rows = [
    ['a', '1 Elm St'],
    ['b', '2 Oak Ave'],
    ['c', '3 Ash Ct'],
  ].map(([id, address]) => ({
    id,
    mls_number: `M-${id}`,
    address,
    city: 'Mesa',
    state: 'AZ',
    zip_code: '85201',
    list_price: 400_000,
    photo_urls: [],
  }));
  shell.on('fetch_listings', withListingColumns(rows));
  shell.on('fetch_facebook_listings', []);
  shell.on('get_extension_status', { connected: true, state: 'CONNECTED' });
  shell.on('check_fb_session', { connected: true, loggedIn: true, error: null });
  shell.on('post_one_listing_via_extension', (a: Record<string, unknown>) =>
    answer(((a.params as Record<string, unknown>).listing as { id: string }).id),
  );
  await openFrame('/listings');
  const listings = page.getByTestId('page-listings');
  await listings.getByRole('tab', { name: 'All Listings' }).click();
  for (const { id } of rows) await listings.locator(`[data-listing-id="${id}"]`).click();
  await listings.getByRole('button', { name: 'Post Now (3)' }).click();
  const posting = page.getByTestId('page-posting');
  await posting.getByRole('radio', { name: 'Manual' }).check();
  await posting.getByRole('button', { name: 'Post Now (~3 post(s))' }).click();
  await expect.poll(() => shell.callsOf('post_one_listing_via_extension').length).toBe(1);
}

describe('frame and palette', () => {
  it('header, navigation and the palette run a filtered command from the keyboard', async () => {
    shell.on('get_extension_status', { connected: true, state: 'CONNECTED' });
    await openFrame('/listings');
    await expect.poll(() => page.getByText('✓ Chrome extension connected').isVisible()).toBe(true);
    await expect.poll(() => page.locator('.nav-bar > *').count()).toBe(7);
    await expect.poll(() => page.locator('.header-user').textContent()).toBe(EMAIL);

    await page.keyboard.press('Control+k');
    await palette().waitFor();
    const input = page.getByPlaceholder('Type a command or search...');
    await expect.poll(() => input.evaluate((el) => el === document.activeElement)).toBe(true);
    await input.fill('gd');
    await expect
      .poll(() => palette().getByRole('option').allTextContents())
      .toEqual(['Go to Dashboard', 'Style Lab', 'Toggle Dark Mode', 'Documentation']);
    await expect.poll(() => palette().getByText('4 commands').isVisible()).toBe(true);
    await page.screenshot({ path: screenshotPath('frame-palette.png') });
    await input.press('ArrowDown');
    await input.press('Enter');
    await expect.poll(() => page.evaluate(() => window.location.pathname)).toBe('/style-lab');
    await expect.poll(() => palette().count()).toBe(0);
    // The model banner belongs to the pages that generate text.
    await page.getByTestId('ai-model-banner').waitFor();
  });

  it('Sync Marketplace without the extension opens the sync dialog; Ctrl+R in the palette reloads', async () => {
    await openFrame('/');
    await page.getByTitle('Search (Cmd+K)').click();
    await palette().getByRole('option', { name: 'Sync Marketplace' }).click();
    await page.getByRole('dialog').filter({ hasText: 'Marketplace Sync' }).waitFor();
    await page.keyboard.press('Escape');

    await page.evaluate(() => ((window as unknown as { __beforeReload: boolean }).__beforeReload = true));
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Type a command or search...').press('Control+r');
    await page.waitForLoadState('load');
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __beforeReload?: boolean }).__beforeReload))
      .toBe(undefined);
  });

  it('the theme button and the program event switch the dark set', async () => {
    await openFrame('/');
    await page.getByTitle('Dark mode').click();
    await expect
      .poll(() => page.evaluate(() => document.documentElement.classList.contains('dark')))
      .toBe(true);
    await expect
      .poll(() =>
        page.evaluate(() =>
          getComputedStyle(document.documentElement).getPropertyValue('--bg-primary').trim(),
        ),
      )
      .toBe('#111116');
    await shell.fire(page, 'toggle-dark-mode');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_dark_mode'))).toBe('false');
  });
});

describe('window notices', () => {
  it('posting banner follows a batch and the run writes one history entry', async () => {
    await page.clock.install();
    await startManualRun((id) => {
      if (id === 'b')
        throw new ShellError('composer_post_incomplete: stage=location could not set the location');
      if (id === 'a')
        return {
          ...recordedAnswer<Record<string, unknown>>('post_one_listing_via_extension'),
          listing_id: '70001',
        };
      return new Promise(() => {});
    });
    const banner = page.getByTestId('posting-banner');
    await banner.waitFor();
    await banner.getByRole('button', { name: 'Show listings' }).click();
    await expect.poll(() => banner.locator('li[data-key="a"]').textContent()).toContain('Posted');
    // Past the wait between posts the second listing fails; the third waits its turn.
    await page.clock.runFor(10 * 60_000);
    await expect.poll(() => shell.callsOf('post_one_listing_via_extension').length).toBe(2);
    await expect.poll(() => banner.getByText("Didn't post").isVisible()).toBe(true);
    await page.screenshot({ path: screenshotPath('frame-posting-banner.png') });

    await banner.getByRole('button', { name: 'Cancel' }).click();
    await banner.waitFor({ state: 'detached' });
    const history = () => page.evaluate(() => JSON.parse(localStorage.getItem('tq_posting_history') ?? '[]'));
    await expect.poll(async () => (await history())[0]?.run?.state).toBe('finished');
    const entries = await history();
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({
      successCount: 1,
      failedCount: 1,
      cancelledCount: 1,
      retryableIds: ['b', 'c'],
    });
    expect(shell.callsOf('post_one_listing_via_extension')).toHaveLength(2);
  });

  it('update banner announces the manifest version and Later puts it off', async () => {
    shell.manifest = { version: 'v1.3.0', notes: 'Faster posting\nFewer clicks' };
    await openFrame('/');
    const banner = page.getByTestId('update-banner');
    await banner.waitFor();
    await expect.poll(() => banner.textContent()).toContain('Update available — v1.3.0.');
    await banner.getByRole('button', { name: "What's new" }).click();
    await page.screenshot({ path: screenshotPath('frame-update-banner.png') });
    await banner.getByRole('button', { name: 'Later' }).click();
    await banner.waitFor({ state: 'detached' });
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem('tq_update_banner_dismissed_version')))
      .toBe('1.3.0');
  });
});

describe('onboarding', () => {
  it('the checklist opened from the help menu turns ready by itself once the session appears', async () => {
    let loggedIn = false;
    shell.on('get_extension_status', { connected: true, state: 'CONNECTED' });
    shell.on('check_fb_session', () => ({ connected: true, loggedIn, error: null }));
    await openFrame('/');
    await page.clock.install();
    await page.getByTitle('Help').click();
    await page.getByRole('menuitem', { name: 'Setup Guide' }).click();
    const dialog = page.getByRole('dialog').filter({ hasText: 'Welcome to Tressival' });
    await dialog.getByText('Extension connected and ready').waitFor();
    const getStarted = dialog.getByRole('button', { name: 'Get Started' });
    await expect.poll(() => getStarted.isDisabled()).toBe(true);
    loggedIn = true;
    await page.clock.runFor(5_000);
    await expect.poll(() => getStarted.isEnabled()).toBe(true);
    await page.screenshot({ path: screenshotPath('frame-onboarding.png') });
    await getStarted.click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_onboarding_complete'))).toBe('true');
  });
});
