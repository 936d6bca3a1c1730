import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';

import { never } from './extension';
import { type Journey, JOURNEY_START_MS, bin, snapshot, startJourney } from './stack';

// Two seeded listings; whichever the run posts first is the one the extension takes and never answers.
const ADDRESSES = ['4821 E Palo Verde Dr', '77 N Desert Willow Ln'];
const IDS: Record<string, string> = {
  'a3f2c1d4-0001-4e5f-8a9b-000000000001': ADDRESSES[0]!,
  'a3f2c1d4-0003-4e5f-8a9b-000000000003': ADDRESSES[1]!,
};

describe.skipIf(!bin)('a posting run the program is killed in the middle of', () => {
  let j: Journey;
  beforeAll(async () => {
    j = await startJourney({ programEnv: { TRESSIVAL_DIALOG_ANSWER: 'yes' }, restartable: true });
  }, JOURNEY_START_MS);
  afterAll(async () => {
    await j?.stop();
  }, JOURNEY_START_MS);

  const listingsPage = () => j.page.getByTestId('page-listings');
  const postingPage = () => j.page.getByTestId('page-posting');
  const nav = () => j.page.getByRole('navigation', { name: 'Main' });
  const rowOf = (address: string): Locator =>
    listingsPage()
      .getByRole('row')
      .filter({ has: j.page.getByText(address, { exact: true }) });
  const storedRun = () =>
    j.page.evaluate(() => {
      const list = JSON.parse(localStorage.getItem('tq_posting_history') ?? '[]') as {
        listings?: { id: string; status: string }[];
      }[];
      return (list[0]?.listings ?? []).map((l) => `${l.id}:${l.status}`);
    });
  const storedLock = () => j.page.evaluate(() => localStorage.getItem('tq_posting_lock'));
  const postedIds = () =>
    j.extension.requests('postViaComposer').map((m) => (m.listing as Record<string, unknown>).id);

  async function select(address: string) {
    await listingsPage().getByPlaceholder('Search address, listing ID, ref #, agent...').fill(address);
    await rowOf(address).getByRole('checkbox', { name: 'Select listing' }).check();
  }

  async function postWithOwnText(posts: number) {
    await postingPage().getByRole('heading', { name: 'Post to Facebook' }).waitFor();
    // A description of the agent's own, so that the run does not wait for generated copy.
    await postingPage().getByRole('radio', { name: 'Manual' }).check();
    await postingPage().getByPlaceholder('Enter your custom description...').fill('Sunny corner lot.');
    await postingPage()
      .getByRole('button', { name: `Post Now (~${posts} post(s))` })
      .click();
  }

  it('shows the post in flight as to check after the restart and never posts it again by itself', async () => {
    try {
      j.extension.script('postViaComposer', never);
      await nav().getByRole('link', { name: 'Listings' }).click();
      await listingsPage().getByRole('tab', { name: 'All Listings' }).click();
      for (const address of ADDRESSES) await select(address);
      await listingsPage().getByRole('button', { name: 'Post Now (2)' }).click();
      await postWithOwnText(2);

      // The extension has the first post and stays silent; the run waits on it.
      const taken = await j.extension.waitForRequest('postViaComposer');
      const inFlight = String((taken.listing as Record<string, unknown>).id);
      const skipped = Object.keys(IDS).find((id) => id !== inFlight)!;
      expect(IDS[inFlight]).toBeDefined();
      await j.page.getByTestId('posting-banner').waitFor();
      await expect.poll(storedRun).toEqual([`${inFlight}:posting`, `${skipped}:pending`]);

      await j.restartAfterKill();
      j.extension.reset();

      // The dead run's lock is gone: no banner, and the page holds no lock.
      await expect.poll(storedLock).toBeNull();
      await expect.poll(() => j.page.getByTestId('posting-banner').count()).toBe(0);

      // Posting History: the run, cut short, with its post in flight to check and only the skipped one
      // offered again.
      await j.page.getByRole('button', { name: 'History' }).click();
      const history = j.page.locator('[role=dialog]', { hasText: 'Posting History' });
      const entry = history.getByRole('listitem').filter({ hasText: 'Interrupted' }).first();
      await entry.getByText('1 to check').waitFor();
      await entry.getByText('1 skipped').waitFor();
      await entry.getByText('0 posted').waitFor();
      await entry.getByRole('button', { name: 'Retry 1 listing(s)' }).waitFor();
      await entry.locator('.posting-history-date').click();
      await entry.getByText(`? ${IDS[inFlight]}`, { exact: false }).waitFor();
      await entry.getByText(`– ${IDS[skipped]}`, { exact: false }).waitFor();
      await j.page.keyboard.press('Escape');
      await history.waitFor({ state: 'detached' });

      // Activity shows the same run.
      await nav().getByRole('link', { name: 'Activity' }).click();
      const row = j.page.getByTestId('history-0');
      await row.getByText('Interrupted').waitFor();
      await row.getByText('1 to check').waitFor();
      await row.getByText('1 skipped').waitFor();
      await row.getByRole('button', { name: 'Retry 1' }).waitFor();

      // Nothing posted anything again by itself: the one post the extension got is the dead run's.
      expect(postedIds()).toEqual([inFlight]);

      // What the agent retries is the skipped listing, never the one that may be live.
      await row.getByRole('button', { name: 'Retry 1' }).click();
      await postWithOwnText(1);
      await postingPage().getByRole('heading', { name: 'Posting Complete' }).waitFor({ timeout: 60_000 });
      expect(postedIds()).toEqual([inFlight, skipped]);
    } catch (e) {
      await snapshot(j, 'journey-interrupted.png');
      throw e;
    }
  }, 180_000);
});
