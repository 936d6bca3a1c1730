// The real program with its loopback test transport, its embedded page in headless Chromium: the page's
// commands and events go through the same permission check and dispatcher as in the window.

import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';
import WebSocket from 'ws';

import { makeSigner } from './lib/minisign.mjs';
import { programPath, startProgram } from './lib/program.mjs';
import { waitFor } from './lib/wait.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const results = process.env.TRESSIVAL_E2E_RESULTS ?? path.resolve(here, '../../build/e2e-results');
const TIMEOUT = { timeout: 180_000 };

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-dev-shm-usage',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  // No host name but the loopback address resolves: whatever the page tried, nothing leaves the machine.
  '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
];

let program;
let browser;

before(async () => {
  mkdirSync(results, { recursive: true });
  program = await startProgram();
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
});

after(async () => {
  if (browser) await browser.close();
  if (program) await program.stop();
  if (process.exitCode && program) console.log(`program stderr:\n${program.stderr.text}`);
});

// Opens the shell's WebSocket from inside the page and keeps a tiny client on `window.__e2e`.
async function connectFromPage(page, socketUrl) {
  return page.evaluate(async (url) => {
    const ws = new WebSocket(url);
    const pending = new Map();
    const events = [];
    let next = 1;
    ws.addEventListener('message', (e) => {
      const m = JSON.parse(e.data);
      if (m.type === 'result') pending.get(m.id)?.(m);
      else if (m.type === 'event') events.push([m.event, m.payload]);
    });
    await new Promise((resolve, reject) => {
      ws.addEventListener('open', resolve, { once: true });
      ws.addEventListener('close', () => reject(new Error('closed before it opened')), { once: true });
    });
    window.__e2e = {
      events,
      invoke: (cmd, args) =>
        new Promise((resolve) => {
          const id = next++;
          pending.set(id, resolve);
          ws.send(JSON.stringify({ type: 'invoke', id, cmd, args }));
        }),
      emit: (event, payload) => ws.send(JSON.stringify({ type: 'emit', event, payload })),
    };
    return true;
  }, socketUrl);
}

function refusedStatus(url, origin) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url, origin === undefined ? {} : { origin });
    ws.once('open', () => {
      ws.close();
      resolve('open');
    });
    ws.once('unexpected-response', (_req, res) => resolve(res.statusCode));
    ws.once('error', () => resolve('error'));
  });
}

test('the embedded page is served over loopback with its policy and finds its transport', TIMEOUT, async () => {
  const page = await browser.newPage();
  const violations = [];
  page.on('console', (m) => {
    if (/Content Security Policy/.test(m.text())) violations.push(m.text());
  });
  const socket = page.waitForEvent('websocket', { timeout: 60_000 });
  const response = await page.goto(program.url);
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-security-policy'], /^default-src 'self'; connect-src 'self' ipc:\/\/localhost /);
  assert.match(response.headers()['content-type'], /^text\/html/);
  // The page's shell adapter took the address's token and opened the WebSocket by itself.
  assert.equal((await socket).url(), program.socketUrl());
  await page.waitForLoadState('load');
  assert.deepEqual(violations, []);
  await page.screenshot({ path: path.join(results, 'full-stack.png') });
  await page.close();
});

test('commands and shell operations from the page each get their answer', TIMEOUT, async () => {
  const page = await browser.newPage();
  await page.goto(program.url);
  await connectFromPage(page, program.socketUrl());
  const answers = await page.evaluate(() =>
    Promise.all([
      window.__e2e.invoke('plugin:app|version', {}),
      window.__e2e.invoke('get_config', {}),
      window.__e2e.invoke('login', {}),
      window.__e2e.invoke('no_such_command', {}),
      window.__e2e.invoke('plugin:fs|write_text_file', { path: '/tmp/x', data: 'x' }),
      window.__e2e.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
    ]),
  );
  assert.deepEqual(answers, [
    { type: 'result', id: 1, ok: true, value: '1.2.84' },
    {
      type: 'result',
      id: 2,
      ok: true,
      value: {
        backendUrl: 'http://127.0.0.1:9',
        r2PublicUrl: 'http://127.0.0.1:9',
        supabaseAnonKey: 'e2e-anon-key',
        supabaseUrl: 'http://127.0.0.1:9',
      },
    },
    {
      type: 'result',
      id: 3,
      ok: false,
      error: 'invalid args `credentials` for command `login`: command login missing required key credentials',
    },
    { type: 'result', id: 4, ok: false, error: 'Command no_such_command not found' },
    { type: 'result', id: 5, ok: false, error: 'Command plugin:fs|write_text_file not allowed by ACL' },
    { type: 'result', id: 6, ok: false, error: 'Not allowed to open url file:///etc/passwd' },
  ]);
  await page.close();
});

test('events reach every connected page', TIMEOUT, async () => {
  const a = await browser.newPage();
  const b = await browser.newPage();
  for (const p of [a, b]) {
    await p.goto(program.url);
    await connectFromPage(p, program.socketUrl());
    await p.evaluate(() => window.__e2e.invoke('plugin:app|name', {}));  // attached before anything is sent
  }
  const sentHere = ([event, payload]) => event === 'post-progress' || payload?.from === 'outside';
  const eventsIn = async (p, count, what) =>
    waitFor(async () => {
      const got = (await p.evaluate(() => window.__e2e.events)).filter(sentHere);
      return got.length >= count ? got : null;
    }, { what });
  // A page's emit is a send without an answer: the outside event could overtake it on another
  // connection, so it goes out only once the page's own has arrived everywhere.
  await a.evaluate(() => window.__e2e.emit('post-progress', { done: 2, total: 5 }));
  for (const p of [a, b]) await eventsIn(p, 1, 'the page\'s event in each page');
  const outside = new WebSocket(program.socketUrl(), { origin: program.origin });
  await new Promise((resolve, reject) => {
    outside.once('open', resolve);
    outside.once('error', reject);
  });
  // The program's own heartbeat emits check-campaigns too: the marked payload tells this one apart.
  outside.send(JSON.stringify({ type: 'emit', event: 'check-campaigns', payload: { from: 'outside' } }));
  for (const p of [a, b]) {
    const events = await eventsIn(p, 2, 'two events in each page');
    assert.deepEqual(events, [
      ['post-progress', { done: 2, total: 5 }],
      ['check-campaigns', { from: 'outside' }],
    ]);
  }
  outside.close();
  await a.close();
  await b.close();
});

test('the WebSocket is refused without the page origin and the run token', TIMEOUT, async () => {
  assert.equal(await refusedStatus(program.socketUrl(), program.origin), 'open');
  assert.equal(await refusedStatus(program.socketUrl(), undefined), 403);
  assert.equal(await refusedStatus(program.socketUrl(), 'https://evil.example'), 403);
  assert.equal(await refusedStatus(program.socketUrl(), `http://localhost:${program.port}`), 403);
  assert.equal(await refusedStatus(program.socketUrl('0'.repeat(48)), program.origin), 403);

  // Pages of other origins that know the token still cannot connect: a data: page, and a plain page
  // served from another loopback port.
  const tryFrom = async (url) => {
    const page = await browser.newPage();
    await page.goto(url);
    const outcome = await page.evaluate(
      (socketUrl) =>
        new Promise((resolve) => {
          const ws = new WebSocket(socketUrl);
          ws.onopen = () => resolve('open');
          ws.onclose = () => resolve('closed');
        }),
      program.socketUrl(),
    );
    await page.close();
    return outcome;
  };
  assert.equal(await tryFrom('data:text/html,<title>elsewhere</title>'), 'closed');
  const other = http.createServer((_req, res) => {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>another site</title>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const otherOrigin = `http://127.0.0.1:${other.address().port}`;
  try {
    assert.equal(await tryFrom(`${otherOrigin}/`), 'closed');
  } finally {
    other.close();
  }
  await program.stderr.waitFor(new RegExp(`\\[loopback\\] refused a WebSocket from origin "${otherOrigin}"`));
});

// The download server's stand-in on loopback: the update manifest and the program files it names.
async function startUpdateServer() {
  const files = new Map();
  let manifest = null;
  const server = http.createServer((req, res) => {
    if (req.url === '/update/latest.json' && manifest) {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(manifest));
    } else if (files.has(req.url)) {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.end(files.get(req.url));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    base,
    offer(version, bytes, signature) {
      files.set(`/download/${version}`, bytes);
      manifest = { version, platforms: { 'linux-x86_64': { url: `${base}/download/${version}`, signature } } };
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The shell's channel as the page uses it, from outside a browser.
async function shellChannel(program) {
  const ws = new WebSocket(program.socketUrl(), { origin: program.origin });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  let next = 1;
  const pending = new Map();
  ws.on('message', (data) => {
    const m = JSON.parse(String(data));
    if (m.type === 'result') pending.get(m.id)?.(m);
  });
  return {
    invoke: (cmd, args = {}) =>
      new Promise((resolve) => {
        const id = next++;
        pending.set(id, resolve);
        ws.send(JSON.stringify({ type: 'invoke', id, cmd, args }));
      }),
    close: () => ws.close(),
  };
}

test('after one or two signed updates in a run, the relaunch starts the new program from the same file', TIMEOUT, async () => {
  const cases = [{ installs: 1 }, { installs: 2 }];
  for (const c of cases) {
    const dir = mkdtempSync(path.join(tmpdir(), 'tressival-update-'));
    const exe = path.join(dir, 'tressival');
    copyFileSync(programPath(), exe);
    chmodSync(exe, 0o755);
    const marker = path.join(dir, 'started');
    const signer = makeSigner();
    const updates = await startUpdateServer();
    const run = await startProgram({
      program: exe,
      env: { TRESSIVAL_DOWNLOAD_URL: updates.base, TRESSIVAL_UPDATER_PUBKEY: signer.pubkeySetting, TRESSIVAL_E2E_MARKER: marker },
    });
    const channel = await shellChannel(run);
    try {
      let last;
      for (let n = 1; n <= c.installs; n++) {
        // The "new program" only says that it started, and which one it is.
        last = `#!/bin/sh\necho "update ${n}" > "$TRESSIVAL_E2E_MARKER"\n`;
        updates.offer(`1.3.${n}`, last, signer.signature(last));
        const found = await channel.invoke('plugin:updater|check', { timeout: 15000 });
        assert.equal(found.ok, true, `${c.installs}/${n} check: ${found.error}`);
        assert.equal(found.value.version, `1.3.${n}`);
        const installed = await channel.invoke('plugin:updater|download_and_install', { rid: found.value.rid });
        assert.deepEqual(installed, { type: 'result', id: installed.id, ok: true, value: null }, `${c.installs}/${n} install`);
        assert.equal(readFileSync(exe, 'utf8'), last, 'the program file itself is replaced');
        assert.deepEqual(readdirSync(dir).sort(), ['tressival'], 'no other file beside it');
      }
      channel.invoke('relaunch_app');
      await waitFor(() => existsSync(marker) && readFileSync(marker, 'utf8') === `update ${c.installs}\n`, {
        what: `the new program of ${c.installs} install(s) to start`,
      });
      await waitFor(() => run.exited, { what: 'the old program to end' });
      assert.deepEqual(run.exited, { code: 0, signal: null });
    } catch (error) {
      console.log(`program stderr:\n${run.stderr.text}`);
      throw error;
    } finally {
      channel.close();
      await run.stop();
      await updates.close();
      rmSync(dir, { recursive: true, force: true });
    }
  }
});
