import { readFileSync } from 'node:fs';

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page, Request } from 'playwright-core';

import {
  FAKE_APP_SERVER,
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
import { recordedAnswer } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';
const USER_ID = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';
const PHRASE = 'F eirmbdzilb tql ulvqtp nlyrpvcczmuxca';
const CORS = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' };

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };
let outside: { method: string; url: string; body: string | null }[];

beforeAll(async () => {
  browser = await launchBrowser();
  server = await startStaticServer();
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function answer(request: Request): { status: number; body?: string } {
  const url = new URL(request.url());
  if (request.method() === 'OPTIONS') return { status: 204 };
  if (url.origin === FAKE_BACKEND && url.pathname === '/rest/v1/') return { status: 503 };
  if (url.origin === FAKE_APP_SERVER && url.pathname === '/api/health')
    return { status: 200, body: '{"ok":true}' };
  if (url.pathname === '/rest/v1/agent_profiles') return { status: 201 };
  if (url.pathname === '/functions/v1/calcom-webhook') return { status: 200, body: '{"ok":true}' };
  return { status: 204 };
}

beforeEach(async () => {
  context = await browser.newContext({ viewport: { width: 1400, height: 950 }, acceptDownloads: true });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin });
  outside = [];
  await context.route(
    (url) => url.origin !== server.origin,
    (route) => {
      const request = route.request();
      if (request.method() !== 'OPTIONS')
        outside.push({ method: request.method(), url: request.url(), body: request.postData() });
      const { status, body } = answer(request);
      return route.fulfill({ status, headers: CORS, contentType: 'application/json', body });
    },
  );
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on('fetch_listings', []);
  shell.on('fetch_facebook_listings', []);
  shell.on('get_app_info', { name: 'Tressival', version: '1.2.84', platform: 'linux', arch: 'x86_64' });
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
      items: {
        tq_admin_ntfy_topic: 'private-topic',
        tq_listings_cache: '{"state":{"liveListings":[]},"version":0}',
        tq_scheduled_posts: '[{"id":1},{"id":2}]',
        tq_posting_history: '[{"id":1}]',
      },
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

const dialog = () => page.getByRole('dialog', { name: 'Settings' });
const stored = (key: string) => page.evaluate((k) => localStorage.getItem(k), key);
const storedJson = async (key: string): Promise<unknown> => JSON.parse((await stored(key)) ?? 'null');

async function openSettings(tab: string): Promise<void> {
  await page.goto(`${server.origin}/`);
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  await page.getByTitle('Settings').click();
  await dialog().getByRole('tab', { name: 'Posting Defaults', selected: true }).waitFor();
  await dialog().getByRole('tab', { name: tab }).click();
}

describe('Settings dialog', () => {
  it('edits the profile and the footer settings, and arms the override with the typed phrase', async () => {
    await openSettings('Profile & Compliance');
    const last = dialog().getByLabel('Last Name');
    await last.pressSequentially('Agent', { delay: 20 });
    await dialog().getByText('✓ Saved').first().waitFor();
    await expect.poll(() => outside.filter((r) => r.url.endsWith('/rest/v1/agent_profiles')).length).toBe(1);
    const push = outside.find((r) => r.url.endsWith('/rest/v1/agent_profiles'))!;
    expect(JSON.parse(push.body!)).toMatchObject({
      user_id: USER_ID,
      display_name: 'Jane',
      brokerage: 'Desert Realty',
    });
    await expect
      .poll(() => storedJson('tq_agent_profile'))
      .toMatchObject({
        firstName: 'Jane',
        lastName: 'Agent',
      });

    await dialog().getByRole('combobox').selectOption('Nevada');
    await dialog()
      .getByLabel("Marketing [Brokerage]'s listing on their behalf. Listing courtesy of [Brokerage].")
      .check();
    await expect
      .poll(() => dialog().getByTestId('attribution-preview').textContent())
      .toContain("Marketing Saguaro Peak Realty's listing on their behalf.");
    await expect
      .poll(() => storedJson('tq_settings_compliance'))
      .toMatchObject({
        state: 'Nevada',
        attributionStyle: 'verbose',
        complianceFooterEnabled: true,
      });

    await dialog().getByRole('switch', { name: 'Cross-Brokerage Override' }).click({ force: true });
    const enable = page.getByRole('button', { name: 'Enable override' });
    await page.getByLabel('Confirmation phrase').fill(PHRASE.toUpperCase());
    await expect.poll(() => enable.isDisabled()).toBe(true);
    await page.getByLabel('Confirmation phrase').fill(` ${PHRASE} `);
    await page.screenshot({ path: screenshotPath('settings-override.png') });
    await enable.click();
    await dialog().getByText('ACTIVE').waitFor();
    await expect
      .poll(() => storedJson('tq_settings_cross_brokerage_override'))
      .toMatchObject({
        enabled: true,
        acknowledgedBy: USER_ID,
        confirmationText: PHRASE,
      });
    await page.screenshot({ path: screenshotPath('settings-profile.png') });
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog().count()).toBe(0);
  });

  it('exports, imports, diagnoses and repairs from the Data tab', async () => {
    await openSettings('Data');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      dialog().getByRole('button', { name: 'Export Settings' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('tressival-settings.json');
    const exported = JSON.parse(readFileSync((await download.path())!, 'utf8')) as Record<string, string>;
    expect(exported.tq_scheduled_posts).toBe('[{"id":1},{"id":2}]');
    expect(exported).not.toHaveProperty('tq_admin_ntfy_topic');

    const input = dialog().getByTestId('import-settings');
    await input.setInputFiles({
      name: 'bad.json',
      mimeType: 'application/json',
      buffer: Buffer.from('{nope'),
    });
    await page.getByText('Failed to import settings: invalid JSON file.').waitFor();
    await input.setInputFiles({
      name: 'good.json',
      mimeType: 'application/json',
      buffer: Buffer.from(
        JSON.stringify({ tq_dark_mode: 'true', tq_admin_ntfy_topic: 'theirs', tq_session: 'x' }),
      ),
    });
    await page.getByText('Settings imported successfully. Restart the app to apply changes.').waitFor();
    await expect.poll(() => stored('tq_dark_mode')).toBe('true');
    await expect.poll(() => stored('tq_admin_ntfy_topic')).toBe('private-topic');
    await expect.poll(() => stored('tq_session')).toBeNull();

    await dialog().getByRole('button', { name: "Run Diagnostics (check what's working)" }).click();
    const diag = page.locator('[role=dialog]', { hasText: 'App Diagnostics' });
    await diag.getByTestId('diag-totals').waitFor();
    await expect.poll(() => diag.locator('[data-check=supabase]').getAttribute('data-status')).toBe('fail');
    await expect
      .poll(() => diag.locator('[data-check=supabase]').textContent())
      .toContain("Can't reach Supabase: HTTP 503");
    await expect
      .poll(() => diag.locator('[data-check=backend]').textContent())
      .toContain('Reachable HTTP 200');
    await expect.poll(() => diag.locator('[data-check=extension]').getAttribute('data-status')).toBe('warn');
    await expect
      .poll(() => diag.locator('[data-check=auth]').textContent())
      .toMatch(/Valid for \d+ more minute\(s\)\./);
    await expect
      .poll(() => diag.getByTestId('diag-totals').textContent())
      .toBe('2 passing1 warning(s)1 failing');
    await diag.getByRole('button', { name: 'Copy report for support' }).click();
    await diag.getByRole('button', { name: '✓ Copied' }).waitFor();
    const report = await page.evaluate(() => navigator.clipboard.readText());
    expect(report.split('\n').slice(0, 1)).toEqual(['Tressival — diagnostics report']);
    expect(report).toContain("[✗] Supabase (database): Can't reach Supabase: HTTP 503");
    await page.screenshot({ path: screenshotPath('settings-diagnostics.png') });
    await page.keyboard.press('Escape');
    await expect.poll(() => diag.count()).toBe(0);
    await expect.poll(() => dialog().count()).toBe(1);

    await dialog().getByRole('button', { name: 'Clear Posting History (1)' }).click();
    await dialog().getByRole('button', { name: 'Clear Posting History (0)' }).waitFor();
    await dialog().getByRole('button', { name: 'Repair App (try this first)' }).click();
    await page.waitForEvent('load');
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    expect(shell.callsOf('plugin:dialog|confirm')[0]).toMatchObject({ title: 'Repair App', kind: 'warning' });
    await expect.poll(() => stored('tq_scheduled_posts')).toBe('[{"id":1},{"id":2}]');
    await expect.poll(() => stored('tq_posting_history')).toBeNull();
  });

  it('tests the calendar webhook and sends feedback from the About tab', async () => {
    shell.on('submit_feedback', recordedAnswer('submit_feedback'));
    await openSettings('Calendar');
    await dialog().getByLabel('Booking URL').fill('https://cal.com/jane');
    await dialog().getByText('That looks like your Cal.com profile page.', { exact: false }).waitFor();
    await dialog().getByLabel('Booking URL').fill('https://cal.com/jane/listing-tour');
    await dialog()
      .getByText('● Provider URL set. Webhook payloads will be accepted automatically.')
      .waitFor();
    await expect
      .poll(() => dialog().getByLabel('Webhook URL').inputValue())
      .toBe(`${FAKE_BACKEND}/functions/v1/calcom-webhook?agent_id=${USER_ID}`);
    await dialog().getByRole('button', { name: 'Test webhook' }).click();
    await dialog().getByText('✓ Webhook reachable. Check your Pipeline for the test booking.').waitFor();
    const hook = outside.find((r) => r.url.includes('/functions/v1/calcom-webhook'))!;
    expect(JSON.parse(hook.body!)).toMatchObject({
      triggerEvent: 'BOOKING_CREATED',
      payload: {
        bookingId: 999999,
        organizer: { email: EMAIL },
        metadata: { tq_agent_id: USER_ID, tq_test: 'true' },
      },
    });
    await expect
      .poll(() => storedJson('tq_agent_profile'))
      .toMatchObject({
        bookingUrl: 'https://cal.com/jane/listing-tour',
        calComEventUrl: 'https://cal.com/jane/listing-tour',
        calendarProvider: 'calcom',
      });

    await dialog().getByRole('tab', { name: 'About' }).click();
    await expect.poll(() => dialog().getByTestId('app-version').textContent()).toBe('1.2.84');
    await dialog().getByRole('button', { name: 'Send Feedback' }).click();
    const feedback = page.locator('[role=dialog]', {
      has: page.locator('.modal-title', { hasText: 'Send feedback' }),
    });
    await feedback.getByRole('textbox').fill('Call me at 602 555 0123 please');
    await feedback.getByRole('button', { name: 'Send feedback' }).click();
    await feedback.getByText('Got it. I read every email.').waitFor();
    const params = shell.callsOf('submit_feedback')[0]!.params as Record<string, unknown>;
    expect(params).toMatchObject({
      type: 'bug',
      message: 'Call me at 602 555 0123 please',
      include_diagnostics: true,
    });
    expect(params.diagnostics).toMatchObject({ app_version: '1.2.84', url: '/' });
    await page.screenshot({ path: screenshotPath('settings-feedback.png') });
  });
});
