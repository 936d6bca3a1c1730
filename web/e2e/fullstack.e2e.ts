import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';

import { launchBrowser, screenshotPath, watchPage } from './harness';
import { READY_TIMEOUT_MS, startLoopbackProgram, type LoopbackProgram } from './program';

// Runs against the real program when TRESSIVAL_BIN names it (with the backend settings pointing at
// loopback stand-ins); TRESSIVAL_E2E_EMAIL and TRESSIVAL_E2E_PASSWORD are a seeded account.
const bin = process.env.TRESSIVAL_BIN;

describe.skipIf(!bin)('full stack through the loopback transport', () => {
  let browser: Browser;
  let program: LoopbackProgram;

  beforeAll(async () => {
    program = await startLoopbackProgram(bin!);
    browser = await launchBrowser();
  }, 2 * READY_TIMEOUT_MS);
  afterAll(async () => {
    await browser?.close();
    await program?.stop();
  }, READY_TIMEOUT_MS);

  it('serves the page under its policy and signs in to the signed-in frame', async () => {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const page = await context.newPage();
    const seen = await watchPage(page);
    await page.goto(program.url);
    await page.getByRole('button', { name: 'Sign In' }).waitFor();
    const email = process.env.TRESSIVAL_E2E_EMAIL;
    const password = process.env.TRESSIVAL_E2E_PASSWORD;
    if (email && password) {
      await page.getByLabel('Email').fill(email);
      await page.getByLabel('Password', { exact: true }).fill(password);
      await page.getByRole('button', { name: 'Sign In' }).click();
      await page.getByRole('navigation', { name: 'Main' }).waitFor();
      await page.screenshot({ path: screenshotPath('full-stack-signed-in.png') });
    }
    // The bundle carries the deployed download server for its update banner, while this program runs
    // with the stand-ins' one: that one read is refused by the policy and ignored by the banner.
    const bundled = 'https://downloads.tressival.com/';
    const ownDownloadServer = (process.env.TRESSIVAL_DOWNLOAD_URL ?? '').startsWith(bundled.slice(0, -1));
    // Likewise the map's tiles: the program here closes its tile origin, the bundle names the public one.
    const violations = seen.violations.filter(
      (v) =>
        (ownDownloadServer || !v.startsWith(`connect-src ${bundled}`)) &&
        !/^img-src https:\/\/[a-d]\.(tile\.openstreetmap\.org|basemaps\.cartocdn\.com)\//.test(v),
    );
    expect(violations).toEqual([]);
    expect(seen.errors).toEqual([]);
    await context.close();
  });
});
