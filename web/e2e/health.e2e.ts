import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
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
import { extensionReply } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';
const USER_ID = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';
const MINUTE = 60_000;

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };
let backendHealthStatus: number;

function outboxRow(id: string, fields: Record<string, unknown>): Record<string, unknown> {
  const t = Date.now() - 40 * MINUTE;
  return {
    id,
    kind: 'fb.delete_listing',
    payload: { listing_id: `fb-${id}` },
    status: 'pending',
    attempts: 0,
    created_at: t,
    updated_at: t,
    completed_at: null,
    response: null,
    last_error: null,
    ...fields,
  };
}

function outboxFile(): Map<string, unknown> {
  let file = shell.storeFiles.get('outbox.json');
  if (!file) shell.storeFiles.set('outbox.json', (file = new Map()));
  return file;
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
  backendHealthStatus = 200;
  context = await browser.newContext({ viewport: { width: 1300, height: 900 } });
  await context.route(
    (url) => url.origin !== server.origin,
    (route) => {
      const request = route.request();
      const headers = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' };
      if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers });
      if (request.url() === `${FAKE_BACKEND}/auth/v1/health`)
        return route.fulfill({ status: backendHealthStatus, headers, body: '{}' });
      return route.fulfill({ status: 204, headers });
    },
  );
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on('fetch_listings', []);
  shell.on('fetch_facebook_listings', []);
  shell.on('extension_open_url', null);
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

const opened = () => shell.callsOf('extension_open_url').map((a) => a.url);
const pill = () => page.getByTestId('status-dot');
const dot = (key: string) => pill().locator(`[data-dependency="${key}"]`);

describe('connection health and failed work', () => {
  it('shows the failed item on the pill; the badge opens Failed Work, where it is retried and discarded', async () => {
    backendHealthStatus = 500;
    outboxFile().set(
      'dead-1',
      outboxRow('dead-1', {
        status: 'dead_letter',
        attempts: 5,
        completed_at: Date.now() - 3 * MINUTE,
        updated_at: Date.now() - 3 * MINUTE,
        last_error: 'Extension did not respond within 60s',
      }),
    );
    outboxFile().set(
      'dead-2',
      outboxRow('dead-2', {
        kind: 'crm.sync_contact',
        status: 'dead_letter',
        attempts: 5,
        completed_at: Date.now() - 2 * 86_400_000,
        updated_at: Date.now() - 2 * 86_400_000,
        last_error: 'no handler',
      }),
    );
    await page.goto(`${server.origin}/listings`);
    await expect
      .poll(() => pill().getAttribute('title'))
      .toBe('System status — 2 failed items need attention');
    await expect.poll(() => dot('supabase').getAttribute('title')).toBe('Supabase: warn — HTTP 500');
    await expect.poll(() => pill().getAttribute('aria-label')).toBe('System status: down, 2 failed items');
    // The extension is disconnected, so the Facebook session is not probed.
    await expect
      .poll(() => dot('fb').getAttribute('title'))
      .toBe('Facebook: unknown — Extension required to probe FB');
    expect(shell.callsOf('check_fb_session')).toHaveLength(0);
    await page.screenshot({
      path: screenshotPath('health-pill.png'),
      clip: { x: 1000, y: 800, width: 300, height: 100 },
    });

    await pill().getByRole('button', { name: '2 failed items — click to retry' }).click();
    const panel = page.getByTestId('dead-letter-panel');
    await panel.waitFor();
    await expect.poll(() => page.getByRole('dialog', { name: 'Connection health' }).count()).toBe(0);
    const first = panel.locator('[data-row-id="dead-1"]');
    await expect.poll(() => first.textContent()).toContain('Delete listing from Facebook');
    await expect.poll(() => first.textContent()).toContain('Tried 5× · last attempt 3m ago');
    await expect.poll(() => first.textContent()).toContain('Extension did not respond within 60s');
    const unknownKind = panel.locator('[data-row-id="dead-2"]');
    await expect.poll(() => unknownKind.locator('strong').textContent()).toBe('crm.sync_contact');
    await expect.poll(() => unknownKind.textContent()).toContain('last attempt 2d ago');
    await expect.poll(() => panel.locator('[data-tile="Failed"] strong').textContent()).toBe('2');
    await page.screenshot({ path: screenshotPath('failed-work.png') });

    await first.getByRole('button', { name: 'Retry' }).click();
    await page.getByText("Retry queued — we'll attempt the operation within 30 seconds.").waitFor();
    await expect
      .poll(() => outboxFile().get('dead-1'))
      .toMatchObject({ status: 'pending', attempts: 0, last_error: null });
    await panel.locator('[data-row-id="dead-1"]').waitFor({ state: 'detached' });

    await unknownKind.getByRole('button', { name: 'Discard' }).click();
    await unknownKind.getByText('Discard permanently?').waitFor();
    await unknownKind.getByRole('button', { name: 'Yes, discard' }).click();
    await page.getByText('Failed work discarded.').waitFor();
    await expect.poll(() => outboxFile().has('dead-2')).toBe(false);
    await panel.getByText('No failed work — every recent action completed cleanly.').waitFor();
  });

  it('opens the status dialog with a recovery per broken dependency, and closes on Escape', async () => {
    await page.goto(`${server.origin}/listings`);
    await expect.poll(() => dot('extension').getAttribute('data-status')).toBe('down');
    await pill().click();
    const dialog = page.getByRole('dialog', { name: 'Connection health' });
    await dialog.waitFor();
    const row = dialog.locator('[data-dependency="extension"]');
    await expect.poll(() => row.textContent()).toContain('Chrome ExtensionDown');
    await expect.poll(() => row.textContent()).toMatch(/Last OK: never · Last checked: \d+s ago/);
    await expect.poll(() => dialog.locator('[data-dependency="supabase"]').textContent()).toContain('OK');
    await expect.poll(() => dialog.getByRole('button', { name: 'Re-check' }).count()).toBe(0);
    await row.getByRole('button', { name: 'Open extension settings' }).click();
    await row
      .getByText(
        "✓ Opened the Extensions page in your browser. We'll clear this banner the moment the extension reconnects.",
      )
      .waitFor();
    expect(opened()).toContain('chrome://extensions/');
    await page.screenshot({ path: screenshotPath('system-status.png') });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('runs the self-test after sign-in and opens the Facebook page once for a disconnected extension', async () => {
    await page.clock.install();
    await page.goto(`${server.origin}/listings`);
    await pill().waitFor();
    // The boot run waits 3 s from the moment the session is known, and starts its wait again when the
    // session's refresh lands; on a busy machine either may come after the pill, so the clock moves on
    // until the run has been.
    await expect
      .poll(async () => {
        await page.clock.fastForward(1_000);
        return opened();
      })
      .toEqual(['https://www.facebook.com/']);
    // The unregistered sidecar command was asked and failed on the way.
    expect(shell.callsOf('get_sidecar_health')).toHaveLength(1);
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await page.clock.fastForward(200);
    await expect.poll(() => shell.callsOf('get_sidecar_health').length).toBe(2);
    expect(shell.callsOf('extension_open_url')).toHaveLength(1);
    await expect
      .poll(() =>
        page.evaluate(() => sessionStorage.getItem('tq_boot_selftest_auto_opened_EXTENSION_DISCONNECTED')),
      )
      .toBe('1');
  });

  it('resumes an unfinished renewal at page load with the signed-in session', async () => {
    // The extension's reply names the post it renewed.
    shell.on('renew_facebook_listing', (a: Record<string, unknown>) =>
      extensionReply('renew_facebook_listing', {
        listingId: String((a.params as { listing_id: string }).listing_id).replace(/^fb-/, ''),
        success: true,
      }),
    );
    outboxFile().set(
      'left-over',
      outboxRow('left-over', {
        kind: 'fb.renew_listing',
        status: 'in_flight',
        attempts: 1,
        payload: { listing_id: '9001', source: 'auto_renew', access_token: 'stale' },
      }),
    );
    outboxFile().set('garbage', 'not a row');
    await page.clock.install();
    await page.goto(`${server.origin}/listings`);
    await expect.poll(() => (outboxFile().get('left-over') as { status: string }).status).toBe('completed');
    const [call] = shell.callsOf('renew_facebook_listing');
    expect((call!.params as Record<string, unknown>).user_id).toBe(USER_ID);
    expect((call!.params as Record<string, unknown>).access_token).not.toBe('stale');
    expect((call!.params as Record<string, unknown>).listing_id).toBe('9001');
    expect(outboxFile().get('garbage')).toBe('not a row');
    // The pill counts nothing left in flight at its next poll.
    await page.clock.fastForward(5_000);
    await expect.poll(() => pill().getAttribute('title')).toBe('System status — click for details');
  });
});
