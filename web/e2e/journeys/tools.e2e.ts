import { readFileSync } from 'node:fs';

import { beforeEach, describe, expect, it } from 'vitest';

import { type Journey, bin, requestsTo, useJourney } from './stack';

describe.skipIf(!bin)('sync, conversations, import and settings through the real program', () => {
  const journey = useJourney('tools');
  let j: Journey;
  beforeEach(() => {
    j = journey();
  });

  const nav = () => j.page.getByRole('navigation', { name: 'Main' });
  const listingsPage = () => j.page.getByTestId('page-listings');

  it('imports the marketplace posts that Sync FB finds', async () => {
    j.extension.script('sync', {
      kind: 'reply',
      fields: {
        success: true,
        count: 1,
        listings: [
          {
            facebookPostId: '7345678901',
            title: '9 W Saguaro Trl',
            price: '$512,000',
            status: 'active',
            facebookPostUrl: 'https://www.facebook.com/marketplace/item/7345678901/',
          },
        ],
      },
    });
    await j.page.getByRole('button', { name: 'Sync FB' }).click();
    const dialog = j.page.locator('[role=dialog]', { hasText: 'Marketplace Sync' });
    // The dialog learns from the program that the extension is connected.
    await expect.poll(() => dialog.getByRole('button', { name: 'Full Sync' }).isEnabled()).toBe(true);
    await dialog.getByRole('button', { name: 'Full Sync' }).click();
    // A full sync takes in the new posts by itself.
    await dialog.getByText('1 listing(s) imported').waitFor();
    await j.extension.waitForRequest('sync');
    await j.page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await nav().getByRole('link', { name: 'Listings' }).click();
    await listingsPage().getByRole('tab', { name: 'Live Listings' }).click();
    await listingsPage().getByText('9 W Saguaro Trl', { exact: true }).waitFor();
  });

  it('loads the threads through the extension and takes a smart reply from the application server', async () => {
    // The inbox has no tab of its own: the agent opens it from the command palette.
    await j.page.getByTitle('Search (Cmd+K)').click();
    await j.page.getByPlaceholder('Type a command or search...').fill('Messages');
    await j.page.getByText('Open Messages Inbox').click();
    const list = j.page.getByRole('complementary', { name: 'Conversations' });
    await list.getByText('Jordan Buyer').waitFor();
    await j.extension.waitForRequest('fetchConversations');
    await j.page.getByTestId('conversation-t-1').click();
    await j.page.getByText('Yes, it is.').waitFor();
    expect((await j.extension.waitForRequest('fetchThread')).threadId).toBe('t-1');

    await j.page.getByRole('button', { name: 'Generate Replies' }).click();
    await j.page.getByRole('button', { name: 'Would you like to schedule a showing this week?' }).click();
    await expect
      .poll(() => j.page.getByRole('textbox', { name: 'Reply' }).inputValue())
      .toContain('schedule a showing');
    const asked = (await requestsTo(j.services.appServer)).filter((r) => r.path === '/api/smart-replies');
    expect(asked.length).toBeGreaterThan(0);
  });

  it('imports a listings CSV through the application server and reloads the listings', async () => {
    await nav().getByRole('link', { name: 'Listings' }).click();
    const before = (await j.backendRequests()).filter((r) => r.path === '/rest/v1/listings').length;
    await listingsPage().getByRole('button', { name: 'Import CSV' }).click();
    await expect
      .poll(async () => (await requestsTo(j.services.appServer)).filter((r) => r.path === '/api/import-csv'))
      .toHaveLength(1);
    const [importCall] = (await requestsTo(j.services.appServer)).filter((r) => r.path === '/api/import-csv');
    expect(importCall!.body).toMatchObject({ preview_only: false });
    // The page reads the listings afresh after the import.
    await expect
      .poll(async () => (await j.backendRequests()).filter((r) => r.path === '/rest/v1/listings').length)
      .toBeGreaterThan(before);
  });

  it('exports the settings to a file and imports them back', async () => {
    await j.page.getByTitle('Settings').click();
    const dialog = j.page.getByRole('dialog');
    await dialog.getByRole('tab', { name: 'Data' }).click();
    const [download] = await Promise.all([
      j.page.waitForEvent('download'),
      dialog.getByRole('button', { name: 'Export Settings' }).click(),
    ]);
    expect(download.suggestedFilename()).toBe('tressival-settings.json');
    const exported = JSON.parse(readFileSync((await download.path())!, 'utf8')) as Record<string, string>;
    // The live listings that the sync journey imported travel with the settings.
    expect(exported.tq_live_listings).toContain('7345678901');

    await dialog.getByTestId('import-settings').setInputFiles({
      name: 'tressival-settings.json',
      mimeType: 'application/json',
      buffer: Buffer.from(JSON.stringify({ ...exported, tq_dark_mode: 'true' })),
    });
    await j.page.getByText('Settings imported successfully. Restart the app to apply changes.').waitFor();
    await expect.poll(() => j.page.evaluate(() => localStorage.getItem('tq_dark_mode'))).toBe('true');
  });
});
