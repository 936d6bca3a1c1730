// Browser tests of the map, the Style Lab and the Control Center against the fake shell.

import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import {
  fakeChannel,
  launchBrowser,
  MAP_TILES,
  NO_AGENT_CONTACTS,
  routeOffline,
  screenshotPath,
  seedAcceptedAgent,
  startStaticServer,
  storeSignedInSession,
  watchPage,
  type FakeChannel,
  type StaticServer,
  ShellError,
} from './harness';
import { malformed, recordedAnswer, recordedError, withListingColumns } from '../src/test/contract';

const EMAIL = 'jane.agent@brokerage.test';
const BROKERAGES = ['Desert Realty', 'Summit Homes', 'Cactus Partners'];

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
let page: Page;
let shell: FakeChannel;
let seen: { violations: string[]; errors: string[] };
let tileRequests = 0;

/** 120 MLS rows around Phoenix, a few posted, one off the market map. */
function mlsRows(n = 120): Record<string, unknown>[] {
  return Array.from({ length: n }, (_, i) => ({
    id: `mls-${i}`,
    mls_number: `M${2000 + i}`,
    address: `${200 + i} Mesquite Ln`,
    city: i === n - 1 ? 'Outside Area' : 'Phoenix',
    state: 'AZ',
    zip_code: '85004',
    list_price: 300_000 + i * 2_500,
    bedrooms: 1 + (i % 5),
    bathrooms: 1 + (i % 3),
    sqft: 1_400 + i * 3,
    property_type: 'Single Family Residence',
    listing_category: 'Residential Sale',
    brokerage: BROKERAGES[i % BROKERAGES.length],
    status: 'Active',
    posted_at: i % 10 === 0 ? '2026-05-01T00:00:00Z' : null,
    geo_lat: 33.4 + (i % 12) * 0.01,
    geo_lon: -112.12 + Math.floor(i / 12) * 0.01,
    photo_urls: [`https://photos.backend.test/${i}/a.png`],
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
  context = await browser.newContext({ viewport: { width: 1500, height: 1000 }, acceptDownloads: true });
  tileRequests = 0;
  await routeOffline(context, server.origin);
  shell = await fakeChannel(context);
  storeSignedInSession(shell, EMAIL);
  shell.on('fetch_listings', withListingColumns(mlsRows()));
  shell.on('fetch_facebook_listings', []);
  shell.on('lookup_listing_agent_contacts', NO_AGENT_CONTACTS);
  shell.on('read_permissions_csv', '');
  shell.on('write_permissions_csv', recordedAnswer('write_permissions_csv'));
  await seedAcceptedAgent(context, {
    firstName: 'Jane',
    lastName: 'Agent',
    licenseNumber: 'SA1',
    brokerage: 'Desert Realty',
    brokerageLicense: 'B1',
  });
  page = await context.newPage();
  seen = await watchPage(page);
  page.on('request', (request) => {
    if (MAP_TILES.test(request.url())) tileRequests += 1;
  });
});
afterEach(async () => {
  expect(seen.violations).toEqual([]);
  expect(seen.errors).toEqual([]);
  await context.close();
});

const mapPage = () => page.getByTestId('page-map');

/** Whether the element gets the pointer at its centre and near its corners, i.e. nothing covers it. */
async function uncovered(locator: ReturnType<Page['locator']>): Promise<boolean> {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const inset = Math.min(4, r.width / 4, r.height / 4);
    const points = [
      [r.left + r.width / 2, r.top + r.height / 2],
      [r.left + inset, r.top + inset],
      [r.right - inset, r.top + inset],
      [r.left + inset, r.bottom - inset],
      [r.right - inset, r.bottom - inset],
    ];
    return points.every(([x, y]) => el.contains(document.elementFromPoint(x!, y!)));
  });
}

/** The zoom of the tile level the map shows (the level the tile layer puts on top). */
function tileZoom(): Promise<number | null> {
  return mapPage()
    .getByTestId('listings-map')
    .evaluate((map) => {
      const levels = Array.from(map.querySelectorAll<HTMLElement>('.leaflet-tile-container'));
      const top = levels.sort((a, b) => Number(b.style.zIndex) - Number(a.style.zIndex))[0];
      const src = top?.querySelector('img')?.getAttribute('src') ?? '';
      const z = /\/(\d+)\/\d+\/\d+[^/]*$/.exec(src);
      return z ? Number(z[1]) : null;
    });
}

/** The map page with its 120 listings drawn. */
/** Draws a circle of 80 px radius in the map's centre and waits for the selection panel. */
async function drawCircle(): Promise<void> {
  const box = (await mapPage().getByTestId('listings-map').boundingBox())!;
  await mapPage().getByRole('button', { name: 'Draw Circle' }).click();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 80, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await mapPage().getByTestId('map-panel').waitFor();
}

async function openMap(): Promise<void> {
  await page.goto(`${server.origin}/`);
  await mapPage().getByTestId('map-count').getByText('120 / 120').waitFor();
  await mapPage().locator('.map-cluster').first().waitFor();
}

describe('Map screen', () => {
  it('clusters the listings over tiles, selects a drawn rectangle and restores it after Posting', async () => {
    await page.goto(`${server.origin}/`);
    await mapPage().getByTestId('map-count').getByText('120 / 120').waitFor();
    // Clusters and the tile layer come up; the listing outside the area is not drawn.
    await mapPage().locator('.map-cluster').first().waitFor();
    await expect.poll(() => tileRequests).toBeGreaterThan(0);

    await mapPage().getByRole('combobox', { name: 'Brokerage' }).selectOption('Desert Realty');
    await mapPage().getByTestId('map-count').getByText('40 / 120').waitFor();
    await mapPage().getByRole('button', { name: 'Reset' }).click();

    // Draw a rectangle over the whole map area.
    await mapPage().getByRole('button', { name: 'Draw Rectangle' }).click();
    const box = (await mapPage().getByTestId('listings-map').boundingBox())!;
    await page.mouse.move(box.x + 60, box.y + 60);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 5 });
    await page.mouse.move(box.x + box.width - 60, box.y + box.height - 60, { steps: 5 });
    await page.mouse.up();
    const panel = mapPage().getByTestId('map-panel');
    await panel.waitFor();
    const heading = panel.locator('h2', { hasText: /^\d+ Listings Found/ });
    await heading.waitFor();
    const found = Number((await heading.textContent())!.split(' ')[0]);
    expect(found).toBeGreaterThan(0);
    await expect.poll(() => mapPage().locator('.map-shape-remove').count()).toBe(1);
    await expect
      .poll(() => mapPage().getByRole('button', { name: 'Select Mode' }).getAttribute('aria-pressed'))
      .toBe('true');
    // Rows are virtualised; a row click toggles its check box.
    const firstRow = panel.locator('.map-panel-row').first();
    await firstRow.click();
    await panel.getByText(`${found - 1} selected`).waitFor();
    await expect.poll(() => panel.locator('.map-panel-row').count()).toBeLessThan(found + 1);
    // The badge is styled on the Map page without the Listings page's chunk.
    await expect
      .poll(() =>
        panel
          .locator('.permission-badge')
          .first()
          .evaluate((el) => [getComputedStyle(el).borderTopLeftRadius, getComputedStyle(el).fontSize]),
      )
      .toEqual(['9999px', '10px']);
    // The bottom bar stays clear of the open panel (which may still be sliding in).
    const bar = mapPage().getByTestId('map-bottom-bar');
    const gap = async () => {
      const [b, p] = [await bar.boundingBox(), await panel.boundingBox()];
      return b && p ? p.x - (b.x + b.width) : Number.NaN;
    };
    await expect.poll(gap).toBeGreaterThanOrEqual(0);
    await expect.poll(() => uncovered(bar.getByRole('button', { name: 'Dismiss' }))).toBe(true);
    await expect.poll(() => uncovered(bar.getByRole('button', { name: 'Campaign · Soon' }))).toBe(true);
    await page.screenshot({ path: screenshotPath('map.png') });

    await mapPage().getByTestId('map-bottom-bar').getByRole('button', { name: 'Post Now' }).click();
    await page.waitForURL('**/posting');
    const navState = (await page.evaluate(() => (history.state as { usr?: unknown }).usr)) as {
      selectedIds: string[];
      source: string;
    };
    expect(navState.source).toBe('/');
    expect(navState.selectedIds).toHaveLength(found - 1);

    await page.goBack();
    await page.waitForURL(`${server.origin}/`);
    await mapPage().getByTestId('map-panel').getByText(`${found} Listings Found`).waitFor();
    await expect.poll(() => mapPage().locator('.map-shape-remove').count()).toBe(1);

    // Removing the only shape empties the selection.
    await mapPage().locator('.map-shape-remove').click();
    await expect.poll(() => mapPage().getByTestId('map-bottom-bar').count()).toBe(0);
    await expect.poll(() => mapPage().getByTestId('map-panel').count()).toBe(0);
  });

  it("keeps the agent's zoom when a drawn shape changes the selection", async () => {
    await openMap();
    await expect.poll(tileZoom).not.toBeNull();
    const fitted = (await tileZoom())!;
    await mapPage().getByRole('button', { name: 'Zoom in' }).click();
    await expect.poll(tileZoom).toBe(fitted + 1);

    await mapPage().getByRole('button', { name: 'Draw Rectangle' }).click();
    const box = (await mapPage().getByTestId('listings-map').boundingBox())!;
    await page.mouse.move(box.x + 60, box.y + 60);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width - 60, box.y + box.height - 60, { steps: 5 });
    await page.mouse.up();
    await mapPage().getByTestId('map-panel').waitFor();
    // A fit would start its zoom within the next frames.
    await page.evaluate(
      () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(null)))),
    );
    await expect.poll(() => tileZoom()).toBe(fitted + 1);
  });

  it('keeps a polygon of two corners open and leaves the drawn shapes alone', async () => {
    await page.goto(`${server.origin}/`);
    await mapPage().getByTestId('map-count').getByText('120 / 120').waitFor();
    await mapPage().locator('.map-cluster').first().waitFor();
    await drawCircle();

    const box = (await mapPage().getByTestId('listings-map').boundingBox())!;
    const polygon = mapPage().getByRole('button', { name: 'Draw Polygon (dbl-click to finish)' });
    await polygon.click();
    await page.mouse.click(box.x + 100, box.y + 100);
    await page.mouse.dblclick(box.x + 200, box.y + 120);
    await expect.poll(() => polygon.getAttribute('aria-pressed')).toBe('true');
    await expect.poll(() => mapPage().locator('.map-shape-remove').count()).toBe(1);
    // Pressing the active mode again returns to selecting.
    await polygon.click();
    await expect.poll(() => polygon.getAttribute('aria-pressed')).toBe('false');
  });

  it('switches to the dark basemap with the theme, keeping the map and its shapes', async () => {
    const tiles: string[] = [];
    page.on('request', (request) => {
      if (MAP_TILES.test(request.url())) tiles.push(request.url());
    });
    await openMap();
    await expect.poll(() => tiles.length).toBeGreaterThan(0);
    expect(
      tiles.every((url) => /^https:\/\/[abc]\.tile\.openstreetmap\.org\/\d+\/\d+\/\d+\.png$/.test(url)),
    ).toBe(true);
    await drawCircle();
    await mapPage()
      .getByTestId('listings-map')
      .evaluate((el) => ((el as HTMLElement & { marked?: boolean }).marked = true));

    tiles.length = 0;
    await page.getByTitle('Dark mode').click();
    await expect.poll(() => tiles.length).toBeGreaterThan(0);
    expect(
      tiles.every((url) =>
        /^https:\/\/[a-d]\.basemaps\.cartocdn\.com\/dark_all\/\d+\/\d+\/\d+(@2x)?\.png$/.test(url),
      ),
    ).toBe(true);
    // The same map, with the drawn circle and its selection.
    await expect
      .poll(() =>
        mapPage()
          .getByTestId('listings-map')
          .evaluate((el) => (el as HTMLElement & { marked?: boolean }).marked === true),
      )
      .toBe(true);
    await expect.poll(() => mapPage().locator('.map-shape-remove').count()).toBe(1);
    await mapPage().getByTestId('map-panel').waitFor();
    // The picture shows the theme after its colour transitions.
    await page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a instanceof CSSTransition)
          .map((a) => a.finished.catch(() => null)),
      ),
    );
    await page.screenshot({ path: screenshotPath('map-dark.png') });
  });

  it('shows the demo to a new agent with no listings', async () => {
    shell.on('fetch_listings', []);
    await page.goto(`${server.origin}/`);
    const demo = mapPage().getByTestId('try-it-demo');
    await demo.getByText('Watch the AI write a real Arizona listing live.').waitFor();
    await mapPage().getByText('No listings yet').waitFor();
    await demo.getByRole('button', { name: 'Show me →' }).click();
    await demo.getByText('Step 2 of 3 · The AI writes your post').waitFor();
    await page.screenshot({ path: screenshotPath('map-demo.png') });
    await demo.getByRole('button', { name: 'Dismiss demo' }).click();
    await expect.poll(() => mapPage().getByTestId('try-it-demo').count()).toBe(0);
  });
});

describe('overlays over the map', () => {
  it('draws the palette and the help menu above the map, where their rows can be clicked', async () => {
    await openMap();
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Command palette' });
    await palette.waitFor();
    const rows = palette.getByRole('option');
    const list = (await palette.getByRole('listbox').boundingBox())!;
    // The lowest row shown without scrolling the list.
    let index = 0;
    while ((await rows.nth(index + 1).boundingBox())!.y + 40 <= list.y + list.height) index += 1;
    const last = rows.nth(index);
    const map = (await mapPage().getByTestId('listings-map').boundingBox())!;
    const row = (await last.boundingBox())!;
    // The row lies over the map, so it shows whether the map is drawn above it.
    expect(row.y).toBeGreaterThan(map.y);
    await expect.poll(() => uncovered(palette)).toBe(true);
    await expect.poll(() => uncovered(last)).toBe(true);
    await page.screenshot({ path: screenshotPath('map-palette.png') });
    const browse = palette.getByRole('option', { name: 'Browse Listings' });
    expect((await browse.boundingBox())!.y).toBeGreaterThan(map.y);
    await browse.click();
    await page.waitForURL('**/listings');
    await page.goBack();
    await page.waitForURL(`${server.origin}/`);

    await page.getByTitle('Help').click();
    for (const name of ['Send Feedback', 'Brokerage Permissions', /^What's new in v/])
      await expect.poll(() => uncovered(page.getByRole('menuitem', { name }))).toBe(true);
    await page.screenshot({ path: screenshotPath('map-help-menu.png') });
    await page.getByRole('menuitem', { name: 'Send Feedback' }).click();
    const feedback = page.getByRole('dialog').filter({ hasText: 'Found a bug? Got an idea?' });
    await feedback.waitFor();
    // The chosen type sits on the light primary background.
    const chosen = feedback.getByRole('radio', { checked: true });
    await expect
      .poll(() => chosen.evaluate((el) => getComputedStyle(el).backgroundColor))
      .toBe('rgb(230, 239, 252)');
    await page.screenshot({ path: screenshotPath('map-feedback.png') });
  });

  it('keeps the updater card and the connected notice uncovered, by the map and by the health pill', async () => {
    shell.on('get_extension_status', { connected: true, state: 'CONNECTED' });
    shell.on('plugin:updater|check', { version: '1.3.0', currentVersion: '1.2.84', body: 'Faster' });
    await openMap();
    const notice = page.getByText('✓ Chrome extension connected');
    await notice.waitFor();
    await page.getByRole('button', { name: /^System status/ }).waitFor();
    await expect.poll(() => uncovered(notice)).toBe(true);
    await page.screenshot({ path: screenshotPath('map-connected-notice.png') });
    await notice.waitFor({ state: 'detached' });

    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent('tq:check-for-updates', { detail: { silent: true } })),
    );
    const card = page.getByTestId('updater-card');
    await card.waitFor();
    await expect.poll(() => uncovered(card)).toBe(true);
    await page.screenshot({ path: screenshotPath('map-updater-card.png') });
  });
});

describe('Style Lab screen', () => {
  it('generates a description on the device with the chosen style', async () => {
    shell.on('get_extension_status', { connected: true, state: 'CONNECTED' });
    shell.on('check_fb_session', { connected: true, loggedIn: true });
    shell.on('get_sidecar_health', () => {
      throw new ShellError(recordedError('get_sidecar_health', 'not a command of this program'));
    });
    // The recordings hold no downloaded model, so no ready status with its path.
    shell.on(
      'get_ai_status',
      malformed({ ...recordedAnswer('get_ai_status'), modelStatus: 'ready', modelPath: '/models/test.gguf' }),
    );
    shell.on('fetch_listing_detail', {
      ...recordedAnswer('fetch_listing_detail'),
      description: 'Corner lot with mountain views.',
    });
    shell.on('generate_description_v2', {
      text: 'Sun-filled Phoenix home with mountain views and room to grow.',
      model_family: 'qwen',
      raw: '',
    });
    await page.goto(`${server.origin}/style-lab`);
    const lab = page.getByTestId('page-style-lab');
    await lab.getByRole('heading', { name: 'Style Lab' }).waitFor();
    await lab.getByTestId('voice-mode-nudge').waitFor();
    await lab.getByPlaceholder('Search listings by address...').fill('205 mesquite');
    await lab.getByRole('option', { name: /205 Mesquite Ln/ }).click();
    await lab.getByRole('group', { name: 'Tone' }).getByRole('button', { name: 'Warm' }).click();
    await lab
      .getByRole('group', { name: 'Highlights list' })
      .getByRole('button', { name: 'Bullets' })
      .click();
    await lab.getByRole('button', { name: 'Generate Copy' }).click();
    const box = lab.getByRole('textbox', { name: 'Generated Copy' });
    await box.waitFor();
    await expect.poll(() => box.inputValue()).toContain('Sun-filled Phoenix home with mountain views');
    await lab.getByText('Not auto-checked — review before posting').waitFor();
    const req = shell.callsOf('generate_description_v2')[0]!.req as Record<string, Record<string, unknown>>;
    expect(req.listing).toMatchObject({ id: 'mls-5', description: 'Corner lot with mountain views.' });
    expect(req.voice).toMatchObject({ tone: 'Warm', include_bullet_points: true, languages: ['English'] });
    await expect
      .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('tq_ai_style') ?? '{}')))
      .toMatchObject({ tone: 'Warm', includeBulletPoints: true, includeEmojis: false });
    await page.screenshot({ path: screenshotPath('style-lab.png') });
  });
});

describe('Control Center screen', () => {
  it('is not found for an agent who is not an administrator', async () => {
    await page.goto(`${server.origin}/admin`);
    await page.getByText('This page does not exist.').waitFor();
    await page.screenshot({ path: screenshotPath('admin-not-found.png') });
  });
});
