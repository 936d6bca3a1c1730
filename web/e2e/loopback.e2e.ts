import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext } from 'playwright-core';

import {
  launchBrowser,
  seedAcceptedAgent,
  sessionFor,
  startStaticServer,
  watchPage,
  type StaticServer,
} from './harness';

// The page side of the loopback shell transport that the full-stack tests use: no injected shell,
// only `?deskshell_ws=TOKEN` in the address.
const TOKEN = 'tok-3f9a';
const EMAIL = 'jane.agent@brokerage.test';

let browser: Browser;
let server: StaticServer;
let context: BrowserContext;
const protectedStore = new Map<string, string>();

beforeAll(async () => {
  browser = await launchBrowser();
  server = await startStaticServer({
    token: TOKEN,
    answer: (cmd, args) => {
      switch (cmd) {
        case 'plugin:protected-storage|get':
          return { ok: true, value: protectedStore.get(String(args.key)) ?? null };
        case 'plugin:protected-storage|set':
          protectedStore.set(String(args.key), String(args.value));
          return { ok: true, value: null };
        case 'plugin:log|log':
          return { ok: true, value: null };
        case 'get_extension_status':
          return { ok: true, value: { connected: false, state: 'DISCONNECTED' } };
        case 'get_config':
          return {
            ok: true,
            value: { supabaseAnonKey: 'anon', supabaseUrl: 'https://project.backend.test' },
          };
        case 'login':
          return (args.credentials as { password?: string }).password === 'right'
            ? { ok: true, value: sessionFor(EMAIL) }
            : { ok: false, error: 'Invalid login credentials' };
        default:
          return { ok: false, error: `Command ${cmd} not found` };
      }
    },
  });
});
afterAll(async () => {
  await browser?.close();
  await server?.close();
});
afterEach(async () => {
  await context?.close();
});

describe('loopback shell transport', () => {
  it('signs in over the WebSocket of the page origin and receives program events', async () => {
    context = await browser.newContext();
    await seedAcceptedAgent(context, {
      displayName: 'J',
      licenseNumber: 'L',
      brokerage: 'B',
      brokerageLicense: 'BL',
    });
    const page = await context.newPage();
    const seen = await watchPage(page);
    await page.goto(`${server.origin}/?deskshell_ws=${TOKEN}`);
    await page.getByLabel('Email').fill(EMAIL);
    await page.getByLabel('Password', { exact: true }).fill('wrong');
    await page.getByRole('button', { name: 'Sign In' }).click();
    await page.getByRole('alert').waitFor();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Invalid login credentials');

    await page.getByLabel('Password', { exact: true }).fill('right');
    await page.getByRole('button', { name: 'Sign In' }).click();
    await page.getByRole('navigation', { name: 'Main' }).waitFor();

    const login = server.frames.filter((f) => f.type === 'invoke' && f.cmd === 'login');
    expect(login).toHaveLength(2);
    expect(login[1]!.args).toMatchObject({ credentials: { email: EMAIL, password: 'right' } });
    expect(typeof login[1]!.id).toBe('number');
    await expect
      .poll(() => JSON.parse(protectedStore.get('tq_session') ?? 'null'))
      .toMatchObject({ refresh_token: 'refresh-1' });

    // A reload after the router dropped the token from the address still finds the loopback shell.
    await page.reload();
    await page.getByRole('navigation', { name: 'Main' }).waitFor();

    // An event from the program reaches the page's subscriptions.
    for (const s of server.sockets)
      s.send(JSON.stringify({ type: 'event', event: 'toggle-dark-mode', payload: null }));
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    expect(seen.violations).toEqual([]);
    expect(seen.errors).toEqual([]);
  });

  it('is refused with a wrong token, and the page reports the shell as unreachable', async () => {
    context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${server.origin}/login?deskshell_ws=wrong-token`);
    await page.getByLabel('Email').fill(EMAIL);
    await page.getByLabel('Password', { exact: true }).fill('right');
    await page.getByRole('button', { name: 'Sign In' }).click();
    await page.getByRole('alert').waitFor();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Desktop shell connection closed');
  });
});
