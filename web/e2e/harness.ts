// Browser-test harness: serves web/dist on 127.0.0.1 the way the program does (entry-page fallback,
// the program's content-security policy), drives Debian's chromium, and stands in for the shell.
import { existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { afterEach } from 'vitest';
import { WebSocketServer, type WebSocket } from 'ws';

import { contractIssues, driftMessage, fakeSite, recordedAnswer, unwrapAnswer } from '../src/test/contract';

const here = fileURLToPath(new URL('.', import.meta.url));
export const DIST = resolve(here, '../dist');
export const RESULTS = resolve(here, '../test-results');

export const FAKE_BACKEND = 'https://project.backend.test';
export const FAKE_APP_SERVER = 'https://app.backend.test';
/** The download server that the built page reads its update manifest from (its default setting). */
export const DOWNLOAD_SERVER = 'https://downloads.tressival.com';

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
};

/** The program's policy for the page, with our fake backend addresses. */
export const PAGE_CSP = [
  "default-src 'self'",
  `connect-src 'self' ipc://localhost http://ipc.localhost https://ipc.localhost ${FAKE_BACKEND} wss://project.backend.test ${FAKE_APP_SERVER} https://photos.backend.test ${DOWNLOAD_SERVER} https://ntfy.sh`,
  "img-src 'self' https://photos.backend.test https://*.tiles.test https://*.tile.openstreetmap.org https://*.basemaps.cartocdn.com data: blob:",
  "style-src 'self' 'unsafe-inline' https://fonts.test",
  "font-src 'self' https://fonts.test",
  "script-src 'self'",
  "object-src 'none'",
  "base-uri 'self'",
  "form-action 'self'",
  "frame-ancestors 'none'",
].join('; ');

export interface LoopbackFrame {
  type: string;
  id?: number;
  cmd?: string;
  args?: Record<string, unknown>;
  event?: string;
  payload?: unknown;
}

export interface StaticServer {
  origin: string;
  server: Server;
  sockets: WebSocket[];
  frames: LoopbackFrame[];
  close(): Promise<void>;
}

function fileFor(urlPath: string): string | null {
  const clean = normalize(decodeURIComponent(urlPath.split('?')[0] ?? '/')).replace(/^(\.\.[/\\])+/, '');
  const candidates = [clean, `${clean}.html`, join(clean, 'index.html')];
  for (const c of candidates) {
    const full = join(DIST, c);
    if (full.startsWith(DIST) && existsSync(full) && statSync(full).isFile()) return full;
  }
  return null;
}

/**
 * Serves dist like the program's asset scheme, and a loopback shell WebSocket that accepts only the
 * exact page origin and token; `answer` gives each invoke its result.
 */
export async function startStaticServer(
  options: {
    token?: string;
    answer?: (
      cmd: string,
      args: Record<string, unknown>,
    ) => { ok: true; value: unknown } | { ok: false; error: string };
  } = {},
): Promise<StaticServer> {
  if (!existsSync(join(DIST, 'index.html')))
    throw new Error('web/dist is missing: run `npm run build` first');
  const server = createServer((req, res) => {
    const file = fileFor(req.url ?? '/') ?? join(DIST, 'index.html');
    const type = TYPES[extname(file)] ?? 'application/octet-stream';
    const headers: Record<string, string> = { 'Content-Type': type, 'Cache-Control': 'no-store' };
    if (type.startsWith('text/html')) headers['Content-Security-Policy'] = PAGE_CSP;
    res.writeHead(200, headers);
    res.end(readFileSync(file));
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  const origin = `http://127.0.0.1:${port}`;
  const sockets: WebSocket[] = [];
  const frames: LoopbackFrame[] = [];
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req: IncomingMessage, socket, head) => {
    const url = new URL(req.url ?? '/', origin);
    if (
      url.pathname !== '/__deskshell__/ws' ||
      req.headers.origin !== origin ||
      !options.token ||
      url.searchParams.get('token') !== options.token
    ) {
      socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      sockets.push(ws);
      ws.on('message', (data) => {
        const frame = JSON.parse(String(data)) as LoopbackFrame;
        frames.push(frame);
        if (frame.type === 'invoke') {
          const outcome = options.answer?.(frame.cmd ?? '', frame.args ?? {}) ?? {
            ok: false as const,
            error: `Command ${frame.cmd} not found`,
          };
          ws.send(JSON.stringify({ type: 'result', id: frame.id, ...outcome }));
        } else if (frame.type === 'emit') {
          for (const s of sockets)
            s.send(JSON.stringify({ type: 'event', event: frame.event, payload: frame.payload }));
        }
      });
    });
  });
  return {
    origin,
    server,
    sockets,
    frames,
    close: () =>
      new Promise<void>((ok) => {
        for (const s of sockets) s.terminate();
        wss.close();
        server.closeAllConnections();
        server.close(() => ok());
      }),
  };
}

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  // Whatever a test does not route fails at once instead of reaching a name server.
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1',
];

function chromiumPath(): string {
  for (const p of [process.env.CHROMIUM_PATH, '/usr/bin/chromium', '/usr/lib/chromium/chromium']) {
    if (p && existsSync(p)) return p;
  }
  throw new Error('Debian chromium is missing: install the chromium package (scripts/install-deps.sh)');
}

/** Debian's chromium, headless; each context is a fresh profile. */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: chromiumPath(), headless: true, args: CHROMIUM_ARGS });
}

export type ShellAnswer = { ok: true; value: unknown } | { ok: false; error: string };
export type ShellHandler = (args: Record<string, unknown>) => unknown;

/** Thrown inside a handler to reject the call with the program's error text. */
export class ShellError {
  constructor(readonly text: string) {}
}

// Answers of scripted handlers that the program would never give; each test that gave one fails.
const drift: string[] = [];
afterEach(() => {
  const found = drift.splice(0);
  if (found.length > 0) throw new Error(found.join('\n'));
});

export interface FakeChannel {
  calls: { cmd: string; args: Record<string, unknown> }[];
  protectedStore: Map<string, string>;
  /** The shell's key-value store files (plugin:store), by file name. */
  storeFiles: Map<string, Map<string, unknown>>;
  handlers: Map<string, ShellHandler>;
  on(cmd: string, handler: ShellHandler | unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
  fire(page: Page, event: string, payload?: unknown): Promise<void>;
  /** The update manifest the download server answers with; null answers 404. */
  manifest: unknown;
}

// Runs in the page before any page script, as the shell's own injected object does.
function installFakeShell(): void {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const w = window as unknown as Record<string, unknown>;
  const bridge = (cmd: string, args: unknown) =>
    (
      w.__fakeShellInvoke as (
        c: string,
        a: unknown,
      ) => Promise<{ ok: boolean; value?: unknown; error?: string }>
    )(cmd, args);
  w.__fakeShellFire = (event: string, payload: unknown) => {
    for (const h of [...(listeners.get(event) ?? [])]) h(payload);
  };
  w.__DESKSHELL__ = {
    invoke: async (cmd: string, args?: unknown) => {
      const answer = await bridge(cmd, args ?? {});
      if (answer.ok) return answer.value ?? null;
      throw answer.error;
    },
    listen: async (event: string, handler: (payload: unknown) => void) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (p: unknown) => handler(p);
      set.add(entry);
      return () => set.delete(entry);
    },
    emit: async (event: string, payload?: unknown) => {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload ?? null);
    },
  };
}

/** A fake shell channel for one browser context: protected storage, log sink and scripted commands. */
export async function fakeChannel(context: BrowserContext): Promise<FakeChannel> {
  const channel: FakeChannel = {
    calls: [],
    protectedStore: new Map(),
    storeFiles: new Map(),
    handlers: new Map(),
    on(cmd, handler) {
      const site = fakeSite();
      if (typeof handler !== 'function') {
        // A fixed answer is held against the program's at once, where the test gives it.
        const answer = unwrapAnswer(handler);
        const issues = answer.checked ? contractIssues(cmd, answer.value) : [];
        if (issues.length > 0) throw new Error(driftMessage(cmd, site, issues));
        this.handlers.set(cmd, () => answer.value);
        return;
      }
      this.handlers.set(cmd, async (args) => {
        const answer = unwrapAnswer(await (handler as ShellHandler)(args));
        const issues = answer.checked ? contractIssues(cmd, answer.value ?? null) : [];
        if (issues.length > 0) drift.push(driftMessage(cmd, site, issues));
        return answer.value;
      });
    },
    manifest: null,
    callsOf(cmd) {
      return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    async fire(page, event, payload) {
      await page.evaluate(
        ([e, p]) =>
          (window as unknown as { __fakeShellFire: (e: unknown, p: unknown) => void }).__fakeShellFire(e, p),
        [event, payload ?? null] as const,
      );
    },
  };
  channel.on(
    'plugin:protected-storage|get',
    (a: Record<string, unknown>) => channel.protectedStore.get(String(a.key)) ?? null,
  );
  channel.on('plugin:protected-storage|set', (a: Record<string, unknown>) => {
    channel.protectedStore.set(String(a.key), String(a.value));
    return null;
  });
  channel.on('plugin:protected-storage|delete', (a: Record<string, unknown>) => {
    channel.protectedStore.delete(String(a.key));
    return null;
  });
  channel.on('plugin:log|log', null);
  const opened: Map<string, unknown>[] = [];
  const storeOf = (a: Record<string, unknown>) => {
    const file = opened[Number(a.rid) - 1];
    if (!file) throw new ShellError(`store resource ${String(a.rid)} is not open`);
    return file;
  };
  channel.on('plugin:store|load', (a: Record<string, unknown>) => {
    const path = String(a.path);
    if (!channel.storeFiles.has(path)) channel.storeFiles.set(path, new Map());
    opened.push(channel.storeFiles.get(path)!);
    return opened.length;
  });
  channel.on('plugin:store|get', (a: Record<string, unknown>) => {
    const file = storeOf(a);
    const key = String(a.key);
    return file.has(key) ? [file.get(key), true] : [null, false];
  });
  channel.on('plugin:store|set', (a: Record<string, unknown>) => {
    storeOf(a).set(String(a.key), a.value ?? null);
    return null;
  });
  channel.on('plugin:store|delete', (a: Record<string, unknown>) => storeOf(a).delete(String(a.key)));
  channel.on('plugin:store|entries', (a: Record<string, unknown>) => [...storeOf(a).entries()]);
  channel.on('get_extension_status', recordedAnswer('get_extension_status', 'no extension'));
  channel.on('list_trusted_extensions', { configured: [], trusted: [] });
  channel.on('get_config', {
    supabaseUrl: FAKE_BACKEND,
    supabaseAnonKey: 'anon-key',
    backendUrl: FAKE_APP_SERVER,
    r2PublicUrl: 'https://photos.backend.test',
  });

  await context.exposeFunction(
    '__fakeShellInvoke',
    async (cmd: string, args: Record<string, unknown>): Promise<ShellAnswer> => {
      channel.calls.push({ cmd, args });
      const handler = channel.handlers.get(cmd);
      if (!handler) return { ok: false, error: `Command ${cmd} not found` };
      try {
        return { ok: true, value: (await handler(args)) ?? null };
      } catch (error) {
        return { ok: false, error: error instanceof ShellError ? error.text : String(error) };
      }
    },
  );
  await context.addInitScript(installFakeShell);
  // The manifest read never leaves the machine.
  await context.route(`${DOWNLOAD_SERVER}/**`, (route) =>
    route.fulfill({
      status: channel.manifest === null ? 404 : 200,
      headers: { 'Access-Control-Allow-Origin': '*' },
      contentType: 'application/json',
      body: JSON.stringify(channel.manifest ?? {}),
    }),
  );
  return channel;
}

/** The map's tile hosts (light and dark) under the program's policy; answered here, never fetched. */
/** The bridge's answer while the companion extension is connected. */
export const CONNECTED_EXTENSION = recordedAnswer('get_extension_status', 'the extension connected');

export const MAP_TILES = /^https:\/\/[a-z]\.(tile\.openstreetmap\.org|basemaps\.cartocdn\.com)\//;

/** Records content-security-policy violations and uncaught page errors; keeps map tiles local. */
export async function watchPage(page: Page): Promise<{ violations: string[]; errors: string[] }> {
  const seen = { violations: [] as string[], errors: [] as string[] };
  const tile = readFileSync(join(DIST, 'logo.png'));
  await page.route(MAP_TILES, (route) =>
    route.fulfill({ status: 200, contentType: 'image/png', body: tile }),
  );
  await page.exposeFunction('__reportCspViolation', (text: string) => seen.violations.push(text));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      (window as unknown as { __reportCspViolation: (t: string) => void }).__reportCspViolation(
        `${e.violatedDirective} ${e.blockedURI}`,
      );
    });
  });
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  return seen;
}

export function screenshotPath(name: string): string {
  mkdirSync(RESULTS, { recursive: true });
  return join(RESULTS, name);
}

export function jwtFor(secondsFromNow: number, extra: Record<string, unknown> = {}): string {
  const b64 = (o: object) => Buffer.from(JSON.stringify(o)).toString('base64url');
  return `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ exp: Math.floor(Date.now() / 1000) + secondsFromNow, ...extra })}.signature`;
}

/** A session as the program answers it, with tokens and a user of the test's own. */
export function sessionFor(email: string, n = 1): Record<string, unknown> {
  const recorded = recordedAnswer<{ user: Record<string, unknown> }>('login', 'the seeded agent');
  return {
    ...recorded,
    access_token: jwtFor(3600, { n }),
    refresh_token: `refresh-${n}`,
    user: { ...recorded.user, id: '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11', email },
  };
}

/** An agent already signed in: the stored session in protected storage and the refresh that follows it. */
export function storeSignedInSession(shell: FakeChannel, email: string): void {
  shell.protectedStore.set('tq_session', JSON.stringify(sessionFor(email, 1)));
  shell.on('refresh_token', sessionFor(email, 2));
}

/** The agent-contact lookup finding nobody for any of its queries. */
export const NO_AGENT_CONTACTS = (a: Record<string, unknown>) =>
  (a.queries as unknown[]).map(() => ({ status: 'no_match', contact: null }));

/** Nothing leaves the machine: listing photos are the built page's own logo, anything else an empty 204. */
export async function routeOffline(context: BrowserContext, ownOrigin: string): Promise<void> {
  const png = readFileSync(join(DIST, 'logo.png'));
  await context.route(
    (url) => url.origin !== ownOrigin,
    (route) => {
      if (route.request().url().startsWith('https://photos.backend.test/'))
        return route.fulfill({ status: 200, contentType: 'image/png', body: png });
      return route.fulfill({
        status: 204,
        headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*' },
      });
    },
  );
}

/** A page kept mounted but not routed in this build: opens the map and shows that page's container instead. */
export async function reveal(page: Page, origin: string, path: string): Promise<void> {
  await page.goto(`${origin}/`);
  await page.getByRole('navigation', { name: 'Main' }).waitFor();
  await page.locator(`[data-page-path="${path}"] [data-testid]`).first().waitFor({ state: 'attached' });
  await page.evaluate((p) => {
    document.querySelectorAll<HTMLElement>('[data-page-path]').forEach((el) => {
      el.hidden = el.getAttribute('data-page-path') !== p;
    });
  }, path);
}

/**
 * Seeds the page's web storage before its scripts run: an agent who accepted the current terms, with
 * `profile` and any further `items`. With `once`, only the first load of a browser tab is seeded, so a
 * reload keeps what the page wrote.
 */
export async function seedAcceptedAgent(
  context: BrowserContext,
  profile: Record<string, unknown>,
  { once = false, items = {} }: { once?: boolean; items?: Record<string, string> } = {},
): Promise<void> {
  await context.addInitScript(
    (seed) => {
      if (seed.once) {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
      }
      localStorage.setItem('tq_terms_accepted_version', '2026-06-04');
      localStorage.setItem('tq_agent_profile', JSON.stringify(seed.profile));
      for (const [key, value] of Object.entries(seed.items)) localStorage.setItem(key, value);
    },
    { profile, once, items },
  );
}
