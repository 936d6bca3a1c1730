import { beforeEach, describe, expect, it } from 'vitest';

import { type Journey, bin, requestsTo, useJourney } from './stack';

// The seeded listing the agent writes about and posts.
const LISTING = { id: 'a3f2c1d4-0001-4e5f-8a9b-000000000001', address: '4821 E Palo Verde Dr' };
// What the stand-in's generated model says, again and again: no listing's own text holds it.
const MODEL_WORD = 'hello';
// The download server's model is padded to this size, and its body pauses halfway.
const MODEL_BYTES = 500_000_512;

describe.skipIf(!bin)('the on-device model: download, then text written on the device', () => {
  const journey = useJourney('ondevice', {
    servicesArgs: ['--hold-model-download'],
    // The engine's OpenMP workers sleep between decodes instead of spinning against a busy machine's
    // other work.
    programEnv: { OMP_WAIT_POLICY: 'passive' },
  });
  let j: Journey;
  beforeEach(() => {
    j = journey();
  });

  const nav = () => j.page.getByRole('navigation', { name: 'Main' });
  const banner = () => j.page.getByTestId('ai-model-banner');
  const modelRequests = async () =>
    (await requestsTo(j.services.download)).filter((r) => r.path === '/public/model');

  it('downloads the model from the banner with its progress, and the model is then ready', async () => {
    await nav().getByRole('link', { name: 'Style Lab' }).click();
    await banner().getByText('Download AI Model', { exact: false }).waitFor();
    await banner().getByRole('button', { name: 'Download Now' }).click();

    // Halfway through, the agent sees how far it has come, and no button to start another.
    await banner().getByText('Downloading AI Model... 50%').waitFor({ timeout: 120_000 });
    await banner().getByText('250 MB / 500 MB').waitFor();
    await expect.poll(() => banner().getByRole('progressbar').getAttribute('aria-valuenow')).toBe('50');
    await expect.poll(() => banner().getByRole('button').count()).toBe(0);

    const release = await fetch(`${j.services.download}/__fake/release`, { method: 'POST' });
    expect(release.ok).toBe(true);
    // Ready: the banner goes away for good.
    await banner().waitFor({ state: 'detached', timeout: 120_000 });
    expect(await modelRequests()).toHaveLength(1);
    await expect.poll(() => j.program.output()).toContain('[ai] Model downloaded to ');
  }, 180_000);

  it("writes Style Lab's copy with the downloaded model", async () => {
    await nav().getByRole('link', { name: 'Style Lab' }).click();
    const lab = j.page.getByTestId('page-style-lab');
    await lab.getByRole('searchbox', { name: 'Search listings by address...' }).fill(LISTING.address);
    await lab.getByRole('option').filter({ hasText: LISTING.address }).first().click();
    await lab.getByTestId('stylelab-listing-card').getByText(LISTING.address).waitFor();
    await lab.getByRole('button', { name: 'Generate Copy' }).click();

    const copy = lab.getByRole('textbox', { name: 'Generated Copy' });
    await expect.poll(() => copy.inputValue(), { timeout: 90_000 }).toContain(MODEL_WORD);
    // The engine found the file that the download left, past discovery's size floor, and loaded it.
    // The program's output reaches the test through its own pipe, which may lag behind the page.
    const log = () => j.program.output();
    await expect.poll(log).toContain(`[local_ai] Selected model: Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve`);
    await expect.poll(log).toContain(`${MODEL_BYTES} bytes)`);
    await expect.poll(log).toContain('[local_ai] Loaded Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve');
    // No writing was asked of the application server.
    const asked = (await requestsTo(j.services.appServer)).filter((r) => r.path.startsWith('/api/generate'));
    expect(asked).toEqual([]);
    // No second download: the model stays where it is.
    expect(await modelRequests()).toHaveLength(1);
  }, 180_000);

  it('posts the listing with the description the device wrote for the run', async () => {
    const listings = j.page.getByTestId('page-listings');
    const posting = j.page.getByTestId('page-posting');
    await nav().getByRole('link', { name: 'Listings' }).click();
    await listings.getByRole('tab', { name: 'All Listings' }).click();
    await listings.getByPlaceholder('Search address, listing ID, ref #, agent...').fill(LISTING.address);
    await listings
      .getByRole('row')
      .filter({ has: j.page.getByText(LISTING.address, { exact: true }) })
      .getByRole('checkbox', { name: 'Select listing' })
      .check();
    await listings.getByRole('button', { name: 'Post Now (1)' }).click();
    await posting.getByRole('heading', { name: 'Post to Facebook' }).waitFor();
    // The banner is gone on the posting screen too: the model is ready.
    await expect.poll(() => banner().count()).toBe(0);
    await posting.getByRole('radio', { name: 'AI Generated (from Style Lab)' }).check();
    await posting.getByRole('button', { name: 'Post Now (~1 post(s))' }).click();
    await posting.getByRole('heading', { name: 'Posting Complete' }).waitFor({ timeout: 120_000 });

    const post = await j.extension.waitForRequest('postViaComposer');
    const sent = post.listing as Record<string, unknown>;
    expect(sent.id).toBe(LISTING.id);
    expect(String(sent.description)).toContain(MODEL_WORD);
    await posting.getByRole('button', { name: 'Done' }).click();
  }, 180_000);
});
