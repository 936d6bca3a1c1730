// One journey's whole stack: its own stand-in services on free loopback ports, the real program pointed
// at them, the scripted extension on the program's bridge, and Chromium on the program's page.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { afterAll, afterEach, beforeAll } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';

import { launchBrowser, screenshotPath, watchPage } from '../harness';
import { READY_TIMEOUT_MS, startLoopbackProgram, type LoopbackProgram } from '../program';
import { EXTENSION_ID, ScriptedExtension } from './extension';

export const bin = process.env.TRESSIVAL_BIN;
export const AGENT = { email: 'agent@example.com', password: 'tressival-demo' };
/** The stand-ins, the program, its bridge and the browser each start in turn, then the agent signs in. */
export const JOURNEY_START_MS = 4 * READY_TIMEOUT_MS;

export interface Services {
  backend: string;
  appServer: string;
  download: string;
  env: Record<string, string>;
  process: ChildProcess;
  stop(): Promise<void>;
}

export interface RecordedRequest {
  method: string;
  path: string;
  target: string;
  body: unknown;
}

const SERVICES_RE =
  /hosted backend (http:\/\/127\.0\.0\.1:\d+), application server (http:\/\/127\.0\.0\.1:\d+), download server (http:\/\/127\.0\.0\.1:\d+)/;

/** The stand-ins on ports of their own, so that journeys share nothing with other runs. */
export function startServices(programBin: string, args: string[] = []): Promise<Services> {
  const tool = path.join(path.dirname(programBin), 'tressival-fake-services');
  const printed = execFileSync(tool, ['--print-env'], { encoding: 'utf8' });
  const anonKey = /TRESSIVAL_SUPABASE_ANON_KEY=(\S+)/.exec(printed)?.[1] ?? '';
  const child = spawn(
    tool,
    ['--backend-port', '0', '--app-server-port', '0', '--download-port', '0', ...args],
    { stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let out = '';
  const stop = () =>
    new Promise<void>((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      child.once('exit', () => done());
      child.kill('SIGTERM');
    });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`the stand-in services did not start:\n${out}`));
    }, READY_TIMEOUT_MS);
    child.stderr!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      const m = SERVICES_RE.exec(out);
      if (!m) return;
      clearTimeout(timer);
      const [, backend, appServer, download] = m as unknown as [string, string, string, string];
      resolve({
        backend,
        appServer,
        download,
        process: child,
        stop,
        env: {
          TRESSIVAL_SUPABASE_URL: backend,
          TRESSIVAL_SUPABASE_ANON_KEY: anonKey,
          TRESSIVAL_BACKEND_URL: appServer,
          TRESSIVAL_R2_PUBLIC_URL: `${download}/r2`,
          TRESSIVAL_DOWNLOAD_URL: download,
        },
      });
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the stand-in services ended (${code}):\n${out}`));
    });
  });
}

/** What reached a stand-in so far, its own inspection requests left out. */
export async function requestsTo(base: string): Promise<RecordedRequest[]> {
  const res = await fetch(`${base}/__fake/requests`);
  return (await res.json()) as RecordedRequest[];
}

const BRIDGE_RE = /\[bridge\] Extension bridge started on port (\d+)/;

/** The bridge's port, from the program's log (hooks cannot use expect.poll). */
export async function bridgePortOf(program: LoopbackProgram, timeoutMs = READY_TIMEOUT_MS): Promise<number> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const m = BRIDGE_RE.exec(program.output());
    if (m) return Number(m[1]);
    if (Date.now() > deadline) throw new Error(`the bridge did not start:\n${program.output()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

export interface Journey {
  services: Services;
  program: LoopbackProgram;
  extension: ScriptedExtension;
  browser: Browser;
  context: BrowserContext;
  page: Page;
  seen: { errors: string[]; violations: string[] };
  /** What reached the hosted backend's stand-in. */
  backendRequests(): Promise<RecordedRequest[]>;
  /**
   * Ends the program as a crash or a power cut would (SIGKILL), and its page with it, as the window's
   * page goes with the program; then starts it again on the same data folder and page origin, so the
   * page's web storage survives as it does in the window's data folder. The extension reconnects and
   * the page opens anew. Only for a journey started with `restartable`.
   */
  restartAfterKill(): Promise<void>;
  stop(): Promise<void>;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as AddressInfo;
      server.close(() => resolve(port));
    });
  });
}

/** The page on the program's address, signed in as the seeded agent (the keyring may hold a session). */
async function openSignedIn(page: Page, url: string): Promise<void> {
  await page.goto(url);
  // The keyring may still hold the session of an earlier journey, which the program restores.
  const nav = page.getByRole('navigation', { name: 'Main' });
  const signIn = page.getByRole('button', { name: 'Sign In' });
  await nav.or(signIn).first().waitFor();
  if (await signIn.count()) {
    await page.getByLabel('Email').fill(AGENT.email);
    await page.getByLabel('Password', { exact: true }).fill(AGENT.password);
    await signIn.click();
    await acceptTerms(page);
    // The profile prompt of a new account: the agent leaves it for later.
    await page.getByRole('button', { name: "I'll do this later" }).click();
  }
  await nav.waitFor();
  // A restored session meets the profile prompt again on a new page load; it renders with the navigation.
  const later = page.getByRole('button', { name: "I'll do this later" });
  if (await later.count()) await later.click();
}

/** Starts the stack, connects the extension and signs the seeded agent in through the sign-in screen. */
export interface JourneyOptions {
  servicesArgs?: string[];
  programEnv?: Record<string, string>;
  /** Keeps the data folder and the loopback port, so the program can be started again on them. */
  restartable?: boolean;
  /** Runs on the new page before it loads the program's page (a page clock, say). */
  beforeLoad?: (page: Page) => Promise<void>;
}

export async function startJourney(options: JourneyOptions = {}): Promise<Journey> {
  const services = await startServices(bin!, options.servicesArgs);
  const kept = options.restartable
    ? { dataHome: mkdtempSync(path.join(tmpdir(), 'tressival-journey-')), port: await freePort() }
    : {};
  const programOptions = {
    env: { ...services.env, TRESSIVAL_EXTENSION_IDS: EXTENSION_ID, ...options.programEnv },
    ...kept,
  };
  let program: LoopbackProgram | undefined;
  let browser: Browser | undefined;
  try {
    program = await startLoopbackProgram(bin!, programOptions);
    // The bridge takes the first free port of its three, which another program may hold.
    const extension = new ScriptedExtension();
    await extension.connect(await bridgePortOf(program));
    browser = await launchBrowser();
    const context = await browser.newContext({
      viewport: { width: 1400, height: 900 },
      acceptDownloads: true,
    });
    const page = await context.newPage();
    const seen = await watchPage(page);
    await options.beforeLoad?.(page);
    await openSignedIn(page, program.url);
    const b = browser;
    const journey: Journey = {
      services,
      program,
      extension,
      browser: b,
      context,
      page,
      seen,
      backendRequests: () => requestsTo(services.backend),
      restartAfterKill: async () => {
        if (!options.restartable) throw new Error('the journey was not started restartable');
        const gone = journey.page;
        const crashed = new Promise((resolve) => gone.once('crash', resolve));
        const cdp = await context.newCDPSession(gone);
        void cdp.send('Page.crash').catch(() => undefined);
        await crashed;
        const dead = journey.program;
        const exited = new Promise((resolve) => dead.process.once('exit', resolve));
        dead.process.kill('SIGKILL');
        await exited;
        await gone.close().catch(() => undefined);
        journey.program = await startLoopbackProgram(bin!, programOptions);
        await extension.connect(await bridgePortOf(journey.program));
        journey.page = await context.newPage();
        journey.seen = await watchPage(journey.page);
        await openSignedIn(journey.page, journey.program.url);
      },
      stop: async () => {
        // Signing out drops the session the program keeps, so the next journey starts as a new agent.
        await journey.page
          .getByRole('button', { name: 'Sign Out' })
          .click({ timeout: 10_000 })
          .then(() => journey.page.getByRole('button', { name: 'Sign In' }).waitFor({ timeout: 10_000 }))
          .catch(() => undefined);
        extension.close();
        await b.close();
        await journey.program.stop();
        await services.stop();
        if (kept.dataHome) rmSync(kept.dataHome, { recursive: true, force: true });
      },
    };
    return journey;
  } catch (e) {
    await browser?.close();
    await program?.stop();
    await services.stop();
    if (kept.dataHome) rmSync(kept.dataHome, { recursive: true, force: true });
    throw e;
  }
}

/** A first sign-in reads the terms to their end and agrees, as the agent does. */
async function acceptTerms(page: Page): Promise<void> {
  const agree = page.getByRole('button', { name: 'I Agree & Continue' });
  await agree.waitFor();
  await page.getByTestId('terms-body').hover();
  while (await page.getByText('Scroll to the end to continue.').count()) await page.mouse.wheel(0, 4000);
  await page.getByRole('checkbox').check();
  await agree.click();
  await page
    .getByRole('dialog', { name: 'A quick read before your first post' })
    .waitFor({ state: 'detached' });
}

/** A picture of the page when a journey step fails, for the test's report. */
export async function snapshot(j: Journey | undefined, name: string): Promise<void> {
  await j?.page.screenshot({ path: screenshotPath(name) }).catch(() => undefined);
}

/**
 * One signed-in stack for every journey of a describe block (every shell confirmation answers yes); a
 * failed journey leaves a picture named after `name`, and the next one starts with a working extension.
 * `servicesArgs` go to the stand-in services, `programEnv` to the program.
 */
export function useJourney(
  name: string,
  options: Pick<JourneyOptions, 'beforeLoad' | 'servicesArgs' | 'programEnv'> = {},
): () => Journey {
  let j: Journey | undefined;
  beforeAll(async () => {
    j = await startJourney({
      ...options,
      programEnv: { TRESSIVAL_DIALOG_ANSWER: 'yes', ...options.programEnv },
    });
  }, JOURNEY_START_MS);
  afterAll(async () => {
    await j?.stop();
  }, READY_TIMEOUT_MS);
  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail')
      await snapshot(j, `journey-${name}-${ctx.task.name.slice(0, 40)}.png`);
    j?.extension.reset();
    // A dialog a failed step left open would hide the next journey's screens.
    await j?.page.keyboard.press('Escape').catch(() => undefined);
  });
  return () => j!;
}
