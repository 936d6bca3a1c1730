import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
  FAKE_BACKEND,
  fakeChannel,
  launchBrowser,
  screenshotPath,
  seedAcceptedAgent,
  sessionFor,
  ShellError,
  startStaticServer,
  storeSignedInSession,
  watchPage,
  type FakeChannel,
  type StaticServer,
} from './harness';
import { recordedAnswer } from '../src/test/contract';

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
  page = await context.newPage();
  seen = await watchPage(page);
});
afterEach(async () => {
  expect(seen.violations).toEqual([]);
  expect(seen.errors).toEqual([]);
  await context.close();
});

/** A returning agent: terms accepted and profile complete, so the frame shows without gates. */
async function seedReturningAgent(): Promise<void> {
  await seedAcceptedAgent(context, {
    firstName: 'Jane',
    lastName: 'Agent',
    licenseNumber: 'SA1',
    brokerage: 'Desert Realty',
    brokerageLicense: 'B1',
  });
}

/** The session the page keeps in the shell's protected storage, if any. */
function protectedSession(): { refresh_token?: string } | null {
  return JSON.parse(shell.protectedStore.get('tq_session') ?? 'null') as { refresh_token?: string } | null;
}

async function signIn(email = EMAIL, password = 'correct horse'): Promise<void> {
  await page.getByLabel('Email').fill(email);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Sign In' }).click();
}

describe('sign-in screen', () => {
  it('shows the product, the fields and the links, under the program policy', async () => {
    await page.goto(`${server.origin}/`);
    await page.waitForURL('**/login');
    await expect.poll(() => page.getByRole('img', { name: 'Tressival' }).isVisible()).toBe(true);
    await expect
      .poll(() => page.getByText('Post listings to Facebook Marketplace automatically').isVisible())
      .toBe(true);
    await expect
      .poll(() => page.getByLabel('Password', { exact: true }).getAttribute('placeholder'))
      .toBe('Enter your password');
    await expect
      .poll(() => page.getByRole('link', { name: 'Forgot Password?' }).getAttribute('href'))
      .toBe('/forgot-password');
    await expect
      .poll(() => page.getByRole('link', { name: 'Create an account' }).getAttribute('href'))
      .toBe('/signup');
    // The bundled font is in use, not a system substitute.
    await expect
      .poll(() =>
        page.evaluate(async () => {
          await document.fonts.load('16px "Inter Variable"');
          return document.fonts.check('16px "Inter Variable"');
        }),
      )
      .toBe(true);
    await page.screenshot({ path: screenshotPath('sign-in.png') });
  });

  it('shows or hides the password with the eye button', async () => {
    await page.goto(`${server.origin}/login`);
    const field = page.getByLabel('Password', { exact: true });
    await field.fill('secret');
    await expect.poll(() => field.getAttribute('type')).toBe('password');
    await page.getByRole('button', { name: 'Show password' }).click();
    await expect.poll(() => field.getAttribute('type')).toBe('text');
  });

  it('refuses an e-mail that the contract rejects without calling the program', async () => {
    await page.goto(`${server.origin}/login`);
    // The browser accepts a dotless domain; the command contract does not.
    await signIn('agent@localhost');
    const box = page.getByRole('alert');
    await box.waitFor();
    await expect
      .poll(() => box.textContent())
      .toMatch(/^IPC contract violation on params of "login": credentials\.email — /);
    expect(shell.callsOf('login')).toEqual([]);
  });

  it("shows the program's error text as it stands and enables the button again", async () => {
    let release!: () => void;
    const gate = new Promise<void>((ok) => (release = ok));
    shell.on('login', async () => {
      await gate;
      throw new ShellError('Invalid login credentials');
    });
    await page.goto(`${server.origin}/login`);
    await signIn(EMAIL, 'wrong');
    const busy = page.getByRole('button', { name: 'Signing in...' });
    await busy.waitFor();
    await expect.poll(() => busy.isDisabled()).toBe(true);
    release();
    await page.getByRole('alert').waitFor();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Invalid login credentials');
    await expect.poll(() => page.getByRole('button', { name: 'Sign In' }).isEnabled()).toBe(true);
    expect(shell.callsOf('login')[0]).toMatchObject({ credentials: { email: EMAIL, password: 'wrong' } });
  });

  it('signs in, keeps the session in protected storage only, and reaches the signed-in frame', async () => {
    await seedReturningAgent();
    shell.on('login', sessionFor(EMAIL));
    await page.goto(`${server.origin}/login`);
    await signIn();
    await page.waitForURL(`${server.origin}/`);
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await expect.poll(() => page.getByText(EMAIL).isVisible()).toBe(true);
    await expect.poll(() => page.getByTestId('page-map').isVisible()).toBe(true);

    await expect.poll(() => protectedSession()?.refresh_token).toBe('refresh-1');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_session'))).toBeNull();
    // The call carries the trace context under the key the program reads.
    expect(shell.callsOf('login')[0]?.traceparent).toMatch(/^00-[0-9a-f]{32}-[0-9a-f]{16}-0[01]$/);
    await page.screenshot({ path: screenshotPath('signed-in-frame.png') });
  });

  it('keeps every main page mounted and shows only the current one', async () => {
    await seedReturningAgent();
    shell.on('login', sessionFor(EMAIL));
    await page.goto(`${server.origin}/login`);
    await signIn();
    await page.getByRole('link', { name: 'Listings' }).click();
    await page.waitForURL('**/listings');
    // The Listings chunk may still be loading when the address changes.
    await page.getByTestId('page-listings').waitFor({ state: 'visible' });
    await expect.poll(() => page.getByTestId('page-map').count()).toBe(1);
    await expect.poll(() => page.getByTestId('page-map').isVisible()).toBe(false);
    // Lazily loaded pages are there too, hidden.
    await page.getByTestId('page-style-lab').waitFor({ state: 'attached' });
  });

  it('restores a stored session at start through a refresh', async () => {
    await seedReturningAgent();
    storeSignedInSession(shell, EMAIL);
    await page.goto(`${server.origin}/`);
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    // The frame comes up on the stored session; the refresh may land after it.
    await expect
      .poll(() => shell.callsOf('refresh_token')[0])
      .toMatchObject({ params: { refresh_token: 'refresh-1' } });
    await expect.poll(() => protectedSession()?.refresh_token).toBe('refresh-2');
  });

  it('moves a session left in web storage into protected storage', async () => {
    await seedReturningAgent();
    await context.addInitScript(
      (record) => {
        if (!sessionStorage.getItem('seeded')) {
          sessionStorage.setItem('seeded', '1');
          localStorage.setItem('tq_session', record);
        }
      },
      JSON.stringify(sessionFor(EMAIL, 1)),
    );
    shell.on('refresh_token', sessionFor(EMAIL, 2));
    await page.goto(`${server.origin}/`);
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_session'))).toBeNull();
    await expect.poll(() => shell.protectedStore.has('tq_session')).toBe(true);
  });

  it('signs out to the sign-in screen, removing the stored session and account data', async () => {
    await seedReturningAgent();
    shell.on('login', sessionFor(EMAIL));
    await page.goto(`${server.origin}/login`);
    await signIn();
    await page.getByRole('button', { name: 'Sign Out' }).waitFor();
    await page.evaluate(() => {
      localStorage.setItem('tq_settings_posting', '{}');
      localStorage.setItem('tq_posted_today', '{"count":2}');
    });
    await page.getByRole('button', { name: 'Sign Out' }).click();
    await page.waitForURL('**/login');
    await expect.poll(() => shell.protectedStore.has('tq_session')).toBe(false);
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_settings_posting'))).toBeNull();
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_posted_today'))).toBe('{"count":2}');
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_agent_profile'))).not.toBeNull();
  });

  it('sends a signed-in agent who opens /login to the map', async () => {
    await seedReturningAgent();
    storeSignedInSession(shell, EMAIL);
    await page.goto(`${server.origin}/login`);
    await page.waitForURL(`${server.origin}/`);
    await page.getByTestId('page-map').waitFor();
  });

  it('asks a first-time agent to read and accept the terms, recording the acceptance in the backend', async () => {
    const posted: { headers: Record<string, string>; body: Record<string, unknown> }[] = [];
    await context.route(`${FAKE_BACKEND}/rest/v1/**`, async (route) => {
      const request = route.request();
      const cors = {
        'access-control-allow-origin': server.origin,
        'access-control-allow-headers': '*',
        'access-control-allow-methods': 'POST, OPTIONS',
      };
      if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
      if (request.url().includes('/tos_acceptances')) {
        posted.push({ headers: request.headers(), body: request.postDataJSON() as Record<string, unknown> });
      }
      return route.fulfill({ status: 201, headers: cors, body: '' });
    });
    await context.addInitScript(() => {
      localStorage.setItem(
        'tq_agent_profile',
        JSON.stringify({ displayName: 'Jane', licenseNumber: 'L', brokerage: 'B', brokerageLicense: 'BL' }),
      );
    });
    shell.on('login', sessionFor(EMAIL));
    await page.goto(`${server.origin}/login`);
    await signIn();
    const agree = page.getByRole('button', { name: 'I Agree & Continue' });
    await agree.waitFor();
    await expect.poll(() => page.getByText('Scroll to the end to continue.').isVisible()).toBe(true);
    await page.getByRole('checkbox').check();
    await expect.poll(() => agree.isDisabled()).toBe(true);
    await page.screenshot({ path: screenshotPath('terms-gate.png') });
    await page.getByTestId('terms-body').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await page.waitForFunction(() => !document.querySelector('.agree-button')?.hasAttribute('disabled'));
    await agree.click();
    // The button reads "Saving…" meanwhile, so wait for the whole gate to go.
    await page
      .getByRole('dialog', { name: 'A quick read before your first post' })
      .waitFor({ state: 'detached' });
    await expect.poll(() => posted.length).toBe(1);
    expect(posted[0]!.headers).toMatchObject({ apikey: 'anon-key', prefer: 'return=minimal' });
    expect(posted[0]!.headers.authorization).toMatch(/^Bearer /);
    expect(posted[0]!.body).toMatchObject({
      terms_version: '2026-06-04',
      app_version: '1.2.84',
      user_email: EMAIL,
    });
    await expect.poll(() => page.evaluate(() => localStorage.getItem('tq_tos_pending'))).toBeNull();
    await expect
      .poll(() => page.evaluate(() => localStorage.getItem('tq_terms_accepted_version')))
      .toBe('2026-06-04');
  });

  it('refuses a short or mismatched new password before calling the program', async () => {
    await page.goto(`${server.origin}/login`);
    await page.getByRole('link', { name: 'Forgot Password?' }).click();
    // The sign-in screen has an Email field too: fill only once the reset screen is up.
    await page.getByRole('heading', { name: 'Reset Password' }).waitFor();
    shell.on('reset_password', {});
    await page.getByLabel('Email').fill(EMAIL);
    await page.getByRole('button', { name: 'Send Reset Code' }).click();
    await page.getByRole('button', { name: 'Enter Reset Code' }).click();
    await page.waitForURL('**/reset-password');
    await expect.poll(() => page.getByLabel('Email').inputValue()).toBe(EMAIL);
    await page.getByLabel('Reset Code').fill(' 123456 ');
    await page.getByLabel('New Password').fill('12345');
    await page.getByLabel('Confirm Password').fill('12345');
    await page.getByRole('button', { name: 'Reset Password' }).click();
    await expect
      .poll(() => page.getByRole('alert').textContent())
      .toBe('Password must be at least 6 characters.');
    await page.getByLabel('New Password').fill('longer-one');
    await page.getByRole('button', { name: 'Reset Password' }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe("Passwords don't match.");
    expect(shell.callsOf('verify_otp_and_reset')).toEqual([]);

    shell.on('verify_otp_and_reset', recordedAnswer('verify_otp_and_reset'));
    await page.getByLabel('Confirm Password').fill('longer-one');
    await page.getByRole('button', { name: 'Reset Password' }).click();
    await page.waitForURL('**/login');
    await expect
      .poll(() => page.getByText('Password reset successfully. Sign in with your new password.').isVisible())
      .toBe(true);
    expect(shell.callsOf('verify_otp_and_reset')[0]).toMatchObject({
      params: { email: EMAIL, token: '123456', new_password: 'longer-one' },
    });
  });

  it('follows the theme switch of the application menu', async () => {
    await seedReturningAgent();
    shell.on('login', sessionFor(EMAIL));
    await page.goto(`${server.origin}/login`);
    await signIn();
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await shell.fire(page, 'toggle-dark-mode');
    await expect
      .poll(() => page.evaluate(() => document.documentElement.classList.contains('dark')))
      .toBe(true);
  });
});
