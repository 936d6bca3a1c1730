import { beforeEach, describe, expect, it } from 'vitest';
import type { Locator } from 'playwright-core';

import { failure } from './extension';
import { type Journey, bin, useJourney } from './stack';

const SUCCEEDS = { id: 'a3f2c1d4-0001-4e5f-8a9b-000000000001', address: '4821 E Palo Verde Dr' };
const FAILS = { id: 'a3f2c1d4-0003-4e5f-8a9b-000000000003', address: '77 N Desert Willow Ln' };
const MINUTE = 60_000;
const SLOT = 30 * MINUTE;

// The page starts its day early, so that every slot and retry of these journeys falls on the same day.
function earlyToday(): Date {
  const d = new Date();
  d.setHours(0, 10, 0, 0);
  return d;
}

const two = (n: number) => String(n).padStart(2, '0');
const dateText = (d: Date) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
const clockText = (d: Date) => `${two(d.getHours())}:${two(d.getMinutes())}`;
// How the schedule lists show a time (month/day/year, hour, two-digit minute); the space before AM or PM
// may be a narrow one.
function timePattern(d: Date): string {
  const h = d.getHours() % 12 || 12;
  const text = `${d.getMonth() + 1}/${d.getDate()}/${d.getFullYear()}, ${h}:${two(d.getMinutes())}`;
  return `${text.replace(/[/]/g, '\\/')}\\s${d.getHours() < 12 ? 'AM' : 'PM'}`;
}
const shownTime = (d: Date) => new RegExp(timePattern(d));
/** Any whole minute from `from` to `by`, as the lists show it. */
function shownTimes(from: Date, by: Date): RegExp {
  const minutes: string[] = [];
  for (let t = Math.floor(from.getTime() / MINUTE); t <= Math.floor(by.getTime() / MINUTE); t++)
    minutes.push(timePattern(new Date(t * MINUTE)));
  return new RegExp(minutes.join('|'));
}

describe.skipIf(!bin)('scheduled posts through the real program', () => {
  // The page's timers and clock are Playwright's, so the journeys bring the time to a slot at once.
  const journey = useJourney('schedule', {
    beforeLoad: (page) => page.clock.install({ time: earlyToday() }),
  });
  let j: Journey;
  beforeEach(() => {
    j = journey();
  });

  const nav = () => j.page.getByRole('navigation', { name: 'Main' });
  const listingsPage = () => j.page.getByTestId('page-listings');
  const schedulePage = () => j.page.getByTestId('page-schedule');
  const pageNow = async () => new Date(await j.page.evaluate(() => Date.now()));

  /** The next half-hour slot that lies at least a minute ahead of the page's time. */
  async function nextSlot(): Promise<Date> {
    const now = (await pageNow()).getTime();
    return new Date(Math.ceil((now + MINUTE) / SLOT) * SLOT);
  }

  /** Moves the page's clock on to `at`; the timers that fall due on the way run once. */
  async function bringTimeTo(at: Date) {
    const ahead = at.getTime() - (await pageNow()).getTime();
    if (ahead > 0) await j.page.clock.fastForward(ahead);
  }

  /**
   * Brings the clock to `at` and waits for the `count`th post. The runner checks once a minute and skips
   * a check while the run before is still finishing after its entry shows again as pending, so the clock
   * goes on a minute at a time, as it would, until the post comes.
   */
  async function postAt(at: Date, count: number) {
    await bringTimeTo(at);
    const arrived = () => j.extension.requests('postViaComposer').length >= count;
    for (let minutes = 0; minutes < 3; minutes++) {
      try {
        await expect.poll(arrived, { timeout: 15_000 }).toBe(true);
        break;
      } catch {
        await j.page.clock.fastForward(MINUTE);
      }
    }
    return j.extension.waitForRequest('postViaComposer', count);
  }

  async function schedule(address: string, slot: Date) {
    await nav().getByRole('link', { name: 'Listings' }).click();
    await listingsPage().getByRole('tab', { name: 'All Listings' }).click();
    await listingsPage().getByPlaceholder('Search address, listing ID, ref #, agent...').fill(address);
    // What an earlier journey selected stays selected on the page.
    await listingsPage().getByRole('button', { name: 'Clear', exact: true }).click();
    await listingsPage()
      .getByRole('row')
      .filter({ has: j.page.getByText(address, { exact: true }) })
      .getByRole('checkbox', { name: 'Select listing' })
      .check();
    await listingsPage().getByRole('button', { name: 'Schedule (1)' }).click();
    await schedulePage().getByRole('heading', { name: 'Schedule Your Strategy' }).waitFor();
    await schedulePage().getByLabel('Date').fill(dateText(slot));
    await schedulePage().getByLabel('Start Time').selectOption(clockText(slot));
    await schedulePage().getByLabel('End Time').selectOption('23:30');
    await schedulePage().getByRole('button', { name: 'Schedule', exact: true }).click();
    await listingsPage().waitFor();
  }

  /** The rows of the Scheduled Posts dialog, opened afresh (it reads the list when it opens). */
  async function scheduledRow(at?: Date): Promise<Locator> {
    await j.page.keyboard.press('Escape');
    await j.page.getByRole('button', { name: 'Scheduled', exact: true }).click();
    const dialog = j.page.locator('[role=dialog]', { hasText: 'Scheduled Posts' });
    await dialog.waitFor();
    const rows = dialog.locator('.scheduled-row');
    return at ? rows.filter({ hasText: shownTime(at) }) : rows;
  }

  async function activity(): Promise<Locator> {
    await j.page.keyboard.press('Escape');
    await nav().getByRole('link', { name: 'Activity' }).click();
    return j.page.getByRole('region', { name: 'Scheduled' });
  }

  it('posts a scheduled listing when its slot comes and shows it completed', async () => {
    const slot = await nextSlot();
    await schedule(SUCCEEDS.address, slot);
    const pending = await scheduledRow(slot);
    await pending.getByText('Pending').waitFor();
    await pending.getByText('1 listing(s)').waitFor();
    expect(j.extension.requests('postViaComposer')).toHaveLength(0);

    await bringTimeTo(slot);
    const post = await j.extension.waitForRequest('postViaComposer');
    expect((post.listing as Record<string, unknown>).id).toBe(SUCCEEDS.id);
    await expect
      .poll(async () => (await scheduledRow(slot)).getByText('Completed').count(), { timeout: 60_000 })
      .toBe(1);

    const section = await activity();
    await section
      .locator('.activity-row')
      .filter({ hasText: shownTime(slot) })
      .getByText('Completed')
      .waitFor();
    const history = j.page.getByRole('region', { name: 'Recent History' });
    await history.getByTestId('history-0').getByText('1 posted').waitFor();
    expect(j.extension.requests('postViaComposer')).toHaveLength(1);
  });

  it('retries a scheduled post the extension fails 5 and 15 minutes later, then shows it failed', async () => {
    j.extension.script('postViaComposer', failure('photos', 'could not attach the photos'));
    const before = j.extension.requests('postViaComposer').length;
    const slot = await nextSlot();
    await schedule(FAILS.address, slot);
    // The journey before left one completed entry; this one is the other.
    const entry = async () => (await scheduledRow()).filter({ hasNotText: 'Completed' });
    await expect.poll(async () => (await entry()).filter({ hasText: shownTime(slot) }).count()).toBe(1);
    await (await entry()).getByText('Pending').waitFor();

    // Each failed run puts the entry back as pending, due again by the schedule's rule.
    let at = slot;
    for (const [attempt, wait] of [
      [1, 5],
      [2, 15],
    ] as const) {
      const sent = await postAt(at, before + attempt);
      const ranFrom = await pageNow();
      expect((sent.listing as Record<string, unknown>).id).toBe(FAILS.id);
      await expect
        .poll(async () => (await entry()).getByText('Pending').count(), { timeout: 60_000 })
        .toBe(1);
      const ranBy = await pageNow();
      const dueFrom = new Date(ranFrom.getTime() + wait * MINUTE);
      const dueBy = new Date(ranBy.getTime() + wait * MINUTE);
      await expect
        .poll(async () => (await entry()).filter({ hasText: shownTimes(dueFrom, dueBy) }).count())
        .toBe(1);
      at = dueBy;
    }

    // The third failure is final: "Didn't post", and the only completed entry is the earlier journey's.
    await postAt(at, before + 3);
    await expect
      .poll(async () => (await entry()).getByText("Didn't post").count(), { timeout: 60_000 })
      .toBe(1);
    await expect.poll(async () => (await scheduledRow()).getByText('Completed').count()).toBe(1);
    const section = await activity();
    await section.getByText("Didn't post").waitFor();
    await expect.poll(() => section.getByText('Completed').count()).toBe(1);
    const history = j.page.getByRole('region', { name: 'Recent History' });
    await history.getByTestId('history-0').getByText('1 failed').waitFor();
    expect(j.extension.requests('postViaComposer')).toHaveLength(before + 3);
  });
});
