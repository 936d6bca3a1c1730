import { beforeEach, describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';

import { failure, drop, marketplaceIdFor, never } from './extension';
import { type Journey, bin, bridgePortOf, useJourney } from './stack';

// The seeded listing the agent posts, and an older marketplace post of the seed (posted in March).
const LISTING = { id: 'a3f2c1d4-0001-4e5f-8a9b-000000000001', address: '4821 E Palo Verde Dr' };
const OLDER_POST = { marketplaceId: '1000000002', address: '1190 W Camelback Rd #214' };
const DAY = 86_400_000;
// The date a row's address line shows for its post.
const dayText = (d: Date) => d.toLocaleDateString('en-US');

describe.skipIf(!bin)('posting journeys through the real program', () => {
  const journey = useJourney('posting');
  let j: Journey;
  beforeEach(() => {
    j = journey();
  });

  const listingsPage = () => j.page.getByTestId('page-listings');
  const postingPage = () => j.page.getByTestId('page-posting');
  const rowOf = (address: string): Locator =>
    listingsPage()
      .getByRole('row')
      .filter({ has: j.page.getByText(address, { exact: true }) });

  async function openTab(name: 'All Listings' | 'Live Listings') {
    await j.page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Listings' }).click();
    await listingsPage().getByRole('tab', { name }).click();
    await expect
      .poll(() => listingsPage().getByRole('tab', { name }).getAttribute('aria-selected'))
      .toBe('true');
  }

  // The seed has hundreds of listings and the table draws only what is in view: the agent searches.
  async function find(address: string) {
    await listingsPage().getByPlaceholder('Search address, listing ID, ref #, agent...').fill(address);
  }

  async function postOne(address: string) {
    await openTab('All Listings');
    await find(address);
    await rowOf(address).getByRole('checkbox', { name: 'Select listing' }).check();
    await listingsPage().getByRole('button', { name: 'Post Now (1)' }).click();
    await postingPage().getByRole('heading', { name: 'Post to Facebook' }).waitFor();
    // A description of the agent's own, so that the run does not wait for generated copy.
    await postingPage().getByRole('radio', { name: 'Manual' }).check();
    await postingPage().getByPlaceholder('Enter your custom description...').fill('Sunny corner lot.');
    await postingPage().getByRole('button', { name: 'Post Now (~1 post(s))' }).click();
  }

  async function finish() {
    await postingPage().getByRole('button', { name: 'Done' }).click();
  }

  it('posts one listing, shows it once as live and linked, renews it a week on, then deletes it', async () => {
    await postOne(LISTING.address);
    await postingPage().getByRole('heading', { name: 'Posting Complete' }).waitFor({ timeout: 60_000 });
    const result = postingPage().getByLabel('Posting result');
    await expect.poll(() => result.locator('dt:has-text("Succeeded") + dd').textContent()).toBe('1');

    // The extension got the listing with its photos and the agent's text.
    const post = await j.extension.waitForRequest('postViaComposer');
    const sent = post.listing as Record<string, unknown>;
    expect(sent.id).toBe(LISTING.id);
    expect(String(sent.description)).toContain('Sunny corner lot.');
    expect(Array.isArray(post.photo_urls) && post.photo_urls.length).toBeGreaterThan(0);
    await finish();

    // Posting History has the run.
    await j.page.getByRole('button', { name: 'History' }).click();
    const history = j.page.locator('[role=dialog]', { hasText: 'Posting History' });
    await history.getByText('1 posted').first().waitFor();
    await history.locator('.posting-history-date').first().click();
    await history.getByText(LISTING.address).waitFor();
    await j.page.keyboard.press('Escape');
    await history.waitFor({ state: 'detached' });

    // Live Listings: the new post once, with its MLS link (the address line says when it was posted).
    await openTab('Live Listings');
    await find(LISTING.address);
    // The seed holds an older post of the same listing; the new one is the fresh row.
    const live = rowOf(LISTING.address).filter({ hasText: 'Fresh (0d)' });
    await expect.poll(() => live.count()).toBe(1);
    await live.getByText(/Posted \d/).waitFor();
    // All Listings marks the MLS listing posted.
    await openTab('All Listings');
    await find(LISTING.address);
    await rowOf(LISTING.address).getByText('Posted', { exact: true }).waitFor();

    // A week on the post is due for a renewal, offered on its row; the renewal restarts its age.
    const postedOn = new Date();
    const ours = (on: Date) => rowOf(LISTING.address).filter({ hasText: `Posted ${dayText(on)}` });
    const weekOn = new Date(postedOn.getTime() + 8 * DAY);
    await j.page.clock.setSystemTime(weekOn);
    await openTab('Live Listings');
    await find(LISTING.address);
    await ours(postedOn).getByText('Good (8d)').waitFor();
    const renewsBefore = j.extension.requests('renew').length;
    await ours(postedOn).getByRole('button', { name: 'Renew' }).click();
    const renew = await j.extension.waitForRequest('renew', renewsBefore + 1);
    expect(renew.listingId).toBe(marketplaceIdFor(LISTING.id));
    await ours(weekOn).getByText('Fresh (0d)').waitFor();
    await expect.poll(() => ours(weekOn).getByRole('button', { name: 'Renew' }).count()).toBe(0);

    // Delete on the live row goes to the extension with the marketplace id, and the row goes away.
    await ours(weekOn).getByRole('button', { name: 'Delete' }).click();
    const del = await j.extension.waitForRequest('delete');
    expect(del.facebookPostIds).toEqual([marketplaceIdFor(LISTING.id)]);
    await expect.poll(() => ours(weekOn).count()).toBe(0);
    await expect.poll(() => live.count()).toBe(0);
    await j.page.clock.setSystemTime(new Date());
  });

  it('renews an older marketplace post through the extension and restarts its age', async () => {
    await openTab('Live Listings');
    await find(OLDER_POST.address);
    const row = rowOf(OLDER_POST.address);
    const before = j.extension.requests('renew').length;
    await row.getByRole('button', { name: 'Renew' }).click();
    const renew = await j.extension.waitForRequest('renew', before + 1);
    expect(renew.listingId).toBe(OLDER_POST.marketplaceId);
    await row.getByText('Fresh (0d)').waitFor();
  });

  it.each([
    {
      name: 'the extension reports a failure',
      script: failure('location', 'could not set the location'),
      title: 'Posting Failed',
      text: 'composer_post_incomplete: stage=location could not set the location',
      again: 'Retry Failed (1)',
      booked: '1 failed',
      waitMs: 60_000,
    },
    {
      name: 'the extension goes silent and its connection ends',
      script: drop,
      title: 'Almost done — one quick check',
      text: 'The listing may have posted',
      again: "It didn't post — post again (1)",
      booked: '1 to check',
      waitMs: 60_000,
    },
    {
      // The program gives the composer three minutes; the page's own watchdog waits longer.
      name: 'the extension stays connected and never answers',
      script: never,
      title: 'Posting Failed',
      text: 'composer post failed: Extension did not respond within 180s',
      again: 'Retry Failed (1)',
      booked: '1 failed',
      waitMs: 240_000,
    },
  ])('shows the post as not made when $name, and offers it again', { timeout: 330_000 }, async (c) => {
    const address = '77 N Desert Willow Ln';
    const before = j.extension.requests('postViaComposer').length;
    j.extension.script('postViaComposer', c.script);
    await postOne(address);
    await postingPage().getByRole('heading', { name: c.title }).waitFor({ timeout: c.waitMs });
    await postingPage().getByText(c.text, { exact: false }).first().waitFor();
    expect(j.extension.requests('postViaComposer').length).toBe(before + 1);
    await postingPage().getByRole('button', { name: c.again }).click();
    // The retry offers the same listing again.
    await postingPage().getByRole('button', { name: 'Post Now (~1 post(s))' }).waitFor();
    await postingPage().getByRole('button', { name: 'Go back' }).click();
    // Nothing was recorded as posted: the run's one history entry books it as not posted.
    await j.page.getByRole('button', { name: 'History' }).click();
    const newest = j.page.locator('[role=dialog]', { hasText: 'Posting History' }).locator('li').first();
    await newest.getByText('0 posted').waitFor();
    await newest.getByText(c.booked).waitFor();
    await newest.locator('.posting-history-date').click();
    await newest.getByText(address).waitFor();
    await j.page.keyboard.press('Escape');
    await openTab('All Listings');
    await find(address);
    await rowOf(address).getByText('Not Posted').waitFor();
    await openTab('Live Listings');
    await find(address);
    await expect.poll(() => rowOf(address).count()).toBe(0);
    if (!j.extension.connected) await reconnect();
  });

  async function reconnect() {
    await j.extension.connect(await bridgePortOf(j.program));
  }
});
