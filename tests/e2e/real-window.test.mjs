// The real program in its real window (GTK, WebKitGTK), driven through WebKit's WebDriver. Run under
// an X server and a D-Bus session of its own (run-real-window.sh).

import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import WebSocket from 'ws';

import { LOOPBACK_LINE, LOOPBACK_ONLY_ENV, programPath } from './lib/program.mjs';
import { LineLog, waitFor } from './lib/wait.mjs';
import { clickTrayItem, trayImageFile } from './lib/tray.mjs';
import { ELEMENT, Session } from './lib/webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const results = process.env.TRESSIVAL_E2E_RESULTS ?? path.resolve(here, '../../build/e2e-results');
const TIMEOUT = { timeout: 180_000 };
// The driver, the program under it and its first page, on a loaded two-core machine.
const START = { timeout: 120_000 };

let driver;
let driverOut;
let driverErr;
let session;
let loopback;
let dataHome;
let services;
let servicesEnv;
// Where the window saves downloads: a folder of this run, named through the user's own settings, never
// the real user's.
let downloadsDir;

// The seeded agent of the stand-ins.
const AGENT = { email: 'agent@example.com', password: 'tressival-demo' };

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Runs `body` in the page as an async function; its value (or its error as text) comes back.
async function inPage(body, ...args) {
  const script = `const done = arguments[arguments.length - 1];
    (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
      .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`;
  const r = await session.executeAsync(script, args);
  if (r && 'error' in r) throw new Error(`in the page: ${r.error}`);
  return r.value;
}

// The hosted backend and the application server as loopback stand-ins on free ports; the settings
// that point the program at them.
async function startServices() {
  const bin = path.join(path.dirname(programPath()), 'tressival-fake-services');
  const ports = ['--backend-port', await freePort(), '--app-server-port', await freePort(),
                 '--download-port', await freePort()].map(String);
  services = spawn(bin, ports, { stdio: ['ignore', 'ignore', 'inherit'] });
  const printed = await new Promise((resolve, reject) => {
    const p = spawn(bin, ['--print-env', ...ports], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    p.stdout.on('data', (c) => (out += c));
    p.once('exit', (code) => (code === 0 ? resolve(out) : reject(new Error(`--print-env ended ${code}`))));
  });
  servicesEnv = Object.fromEntries(
    [...printed.matchAll(/^export (\w+)=(.*)$/gm)].map(([, k, v]) => [k, v]),
  );
  await waitFor(async () => (await fetch(`${servicesEnv.TRESSIVAL_SUPABASE_URL}/__fake/health`)).ok, {
    what: 'the loopback stand-ins',
  });
}

before(async () => {
  mkdirSync(results, { recursive: true });
  dataHome = mkdtempSync(path.join(tmpdir(), 'tressival-window-'));
  downloadsDir = path.join(dataHome, 'Saved files');
  mkdirSync(path.join(dataHome, '.config'));
  writeFileSync(path.join(dataHome, '.config', 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Saved files"\n');
  await startServices();
  const port = await freePort();
  driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: {
      ...process.env,
      ...LOOPBACK_ONLY_ENV,
      ...servicesEnv,
      XDG_DATA_HOME: dataHome,
      XDG_CONFIG_HOME: path.join(dataHome, '.config'),
      HOME: dataHome,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    // A process group of its own: the teardown ends the driver, the program and the web processes together.
    detached: true,
  });
  // The program is the driver's child and writes to the driver's streams.
  driverOut = new LineLog(driver.stdout);
  driverErr = new LineLog(driver.stderr);
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { ...START, what: 'WebKitWebDriver' });
  session = await Session.create(base, {
    'webkitgtk:browserOptions': { binary: programPath(), args: ['--automation', '--serve-loopback=0'] },
  });
  await session.setTimeouts({ script: 60_000 });
  const [, origin, , token] = await driverOut.waitFor(LOOPBACK_LINE, START);
  loopback = { origin, socketUrl: `${origin.replace('http:', 'ws:')}/__deskshell__/ws?token=${token}` };
  await waitFor(async () => (await session.execute('return document.readyState')) === 'complete', {
    ...START,
    what: 'the page to load',
  });
});

const exec = promisify(execFile);
const xdotool = async (...args) => (await exec('xdotool', args)).stdout.trim();

// Waits for `promise` at most `ms`; says which teardown step did not end, so a stuck run names its cause.
async function within(ms, what, promise) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve('late'), ms);
  });
  const outcome = await Promise.race([promise.then(() => 'done', () => 'done'), late]);
  clearTimeout(timer);
  if (outcome === 'late') console.log(`teardown: ${what} did not end within ${ms} ms`);
  return outcome === 'done';
}

function signalGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // The group is already gone.
  }
}

// Every step is bounded: a program that lingers after its driver (it only hides its window when the driver
// closes it) would otherwise keep the driver's pipes, and with them this test process, open for good.
after(async () => {
  if (session) await within(20_000, 'the WebDriver session delete', session.delete());
  if (driver) {
    const gone = driver.exitCode === null ? new Promise((resolve) => driver.once('exit', resolve)) : Promise.resolve();
    signalGroup(driver, 'SIGTERM');
    if (!(await within(10_000, 'the driver after SIGTERM', gone))) signalGroup(driver, 'SIGKILL');
    // The driver's children may outlive it: end the rest of its group and stop reading its pipes.
    signalGroup(driver, 'SIGKILL');
    driver.stdout.destroy();
    driver.stderr.destroy();
  }
  if (services && services.exitCode === null) {
    const gone = new Promise((resolve) => services.once('exit', resolve));
    services.kill('SIGTERM');
    if (!(await within(10_000, 'the loopback stand-ins after SIGTERM', gone))) services.kill('SIGKILL');
  }
  if (dataHome) rmSync(dataHome, { recursive: true, force: true });
  if (process.exitCode) {
    console.log(`program and driver output:\n${driverOut?.text ?? ''}\n${driverErr?.text ?? ''}`);
  }
});

test('the page loads from the embedded table and runs under its policy', TIMEOUT, async () => {
  const page = await inPage(`
    return { url: location.href, title: document.title, api: typeof window.__DESKSHELL__,
             pageWorldHandler: typeof (window.webkit && window.webkit.messageHandlers) };`);
  assert.match(page.url, /^tressival:\/\/localhost\//);
  assert.equal(page.title, 'Tressival');
  assert.equal(page.api, 'object');
  assert.equal(page.pageWorldHandler, 'undefined', 'the message handler is not in the page\'s world');
  // Its view is shown once the document is there: the page knows it is visible, and it has painted.
  await waitFor(async () => session.execute(
    "return document.visibilityState === 'visible' && performance.getEntriesByName('first-contentful-paint').length === 1"),
  { what: 'the page to be shown and painted' });

  // An inline script without a listed hash does not run; a style attribute applies.
  const probe = await inPage(`
    window.__inlineRan = false;
    const violation = new Promise((resolve) =>
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true }));
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.head.appendChild(s);
    const directive = await violation;
    const div = document.createElement('div');
    div.setAttribute('style', 'width: 123px');
    document.body.appendChild(div);
    const width = getComputedStyle(div).width;
    div.remove();
    return { directive, ran: window.__inlineRan, width };`);
  assert.deepEqual(probe, { directive: 'script-src-elem', ran: false, width: '123px' });
});

test("the agent's headshot from the backend's public bucket passes the policy; the rest of the backend does not", TIMEOUT, async () => {
  const backend = servicesEnv.TRESSIVAL_SUPABASE_URL;
  const headshot = `${backend}/storage/v1/object/public/agent-headshots/u-1/headshot.png?v=1`;
  const outside = `${backend}/rest/v1/agent_profiles.png`;
  const seen = await inPage(`
    const [headshot, outside] = args;
    const blocked = [];
    document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.blockedURI));
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = img.onerror = () => resolve();
      img.src = src;
    });
    await load(headshot);
    await load(outside);
    // The report of a refused load is queued: wait for the one the control image must raise.
    for (const end = Date.now() + 30000; !blocked.some((u) => u.startsWith(outside)) && Date.now() < end; )
      await new Promise((r) => setTimeout(r, 50));
    return blocked;`, headshot, outside);
  assert.ok(seen.some((u) => u.startsWith(outside)), `the control image is refused: ${JSON.stringify(seen)}`);
  assert.equal(seen.filter((u) => u.includes('agent-headshots')).length, 0, JSON.stringify(seen));
});

test('a command round trip through the permission check and the dispatcher', TIMEOUT, async () => {
  const answers = await inPage(`
    const api = window.__DESKSHELL__;
    const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
    return Promise.all([
      settle(api.invoke('plugin:app|version')),
      settle(api.invoke('get_config', {}).then((c) => [c.supabaseUrl, c.backendUrl, c.r2PublicUrl])),
      settle(api.invoke('login', {})),
      settle(api.invoke('no_such_command', {})),
    ]);`);
  assert.deepEqual(answers, [
    { value: '1.2.84' },
    {
      value: [
        servicesEnv.TRESSIVAL_SUPABASE_URL,
        servicesEnv.TRESSIVAL_BACKEND_URL,
        servicesEnv.TRESSIVAL_R2_PUBLIC_URL,
      ],
    },
    { error: 'invalid args `credentials` for command `login`: command login missing required key credentials' },
    { error: 'Command no_such_command not found' },
  ]);
});

test('a shell operation that is not granted is refused', TIMEOUT, async () => {
  const answers = await inPage(`
    const api = window.__DESKSHELL__;
    const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
    return Promise.all([
      settle(api.invoke('plugin:fs|write_text_file', { path: '/tmp/x', data: 'x' })),
      settle(api.invoke('plugin:window|set_title', { value: 'x' })),
      settle(api.invoke('plugin:global-shortcut|unregister', { shortcut: 'Super+K' })),
    ]);`);
  assert.deepEqual(answers, [
    { error: 'Command plugin:fs|write_text_file not allowed by ACL' },
    { error: 'Command plugin:window|set_title not allowed by ACL' },
    { error: 'Command plugin:global-shortcut|unregister not allowed by ACL' },
  ]);
});

test('events reach the page: from the page itself and from another thread of the program', TIMEOUT, async () => {
  await inPage(`
    window.__e2eEvents = [];
    for (const name of ['post-progress', 'e2e-outside'])
      await window.__DESKSHELL__.listen(name, (payload) => window.__e2eEvents.push([name, payload]));
    await window.__DESKSHELL__.emit('post-progress', { done: 1, total: 3 });`);

  // The loopback transport's reader runs on the program's runtime threads.
  const ws = new WebSocket(loopback.socketUrl, { origin: loopback.origin });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  ws.send(JSON.stringify({ type: 'emit', event: 'e2e-outside', payload: { from: 'loopback' } }));
  const events = await waitFor(async () => {
    const got = await session.execute('return window.__e2eEvents');
    return got.length >= 2 ? got : null;
  }, { what: 'two events in the page' });
  ws.close();
  assert.deepEqual(
    events.sort((a, b) => a[0].localeCompare(b[0])),
    [
      ['e2e-outside', { from: 'loopback' }],
      ['post-progress', { done: 1, total: 3 }],
    ],
  );
});

test('answers, events and error texts reach the page as the program wrote them, whatever they hold', TIMEOUT, async () => {
  const odd = 'no "such" \\ command \u2028\u2029 </script> é 😀';
  const got = await inPage(`
    const [odd] = args;
    const api = window.__DESKSHELL__;
    const values = [
      '', 'plain', 'quote " and backslash \\\\ and both \\\\"', "single ' quote", 'line\\nbreak\\r\\ttab',
      'separators \\u2028 \\u2029', '</script><!--', 'controls \\u0000 \\u0001 \\u001f \\u007f',
      'é ß 漢字 😀', '\\nr1\\n', 'e\\n{}', 0, -1, 1.5, 1e300, 2 ** 53, true, false, null, [], {},
      [1, 'two', [3, { four: 4 }]], { 'key "with" \\\\ marks \\u2028': { nested: ['\\u2029'] }, n: -0.25 },
    ];
    const path = 'e2e-channel.json';
    const rid = await api.invoke('plugin:store|load', { path, options: { defaults: {}, autoSave: false } });
    const changes = [];
    const unlisten = await api.listen('store://change', (p) => { if (p.path === path) changes.push(p.value); });
    const answers = [];
    for (const [i, value] of values.entries()) {
      await api.invoke('plugin:store|set', { rid, key: 'k' + i, value });
      answers.push((await api.invoke('plugin:store|get', { rid, key: 'k' + i }))[0]);
    }
    for (let i = 0; i < 200 && changes.length < values.length; i++) await new Promise((r) => setTimeout(r, 25));
    unlisten();
    const error = await api.invoke(odd, {}).then(() => null, (e) => e);
    return { values, answers, changes, error };`, odd);
  assert.deepEqual(got.answers, got.values);
  assert.deepEqual(got.changes, got.values);
  assert.equal(got.error, `Command ${odd} not found`);
});

test('calls made at once, and calls made from inside an event handler, each get their own answer', TIMEOUT, async () => {
  const got = await inPage(`
    const api = window.__DESKSHELL__;
    const path = 'e2e-overlap.json';
    const rid = await api.invoke('plugin:store|load', { path, options: { defaults: {}, autoSave: false } });
    const keys = Array.from({ length: 40 }, (_, i) => 'k' + i);
    await Promise.all(keys.map((key, i) => api.invoke('plugin:store|set', { rid, key, value: { i, key } })));
    const atOnce = await Promise.all(keys.map((key) => api.invoke('plugin:store|get', { rid, key })));
    // The handler calls while the event that runs it is still being handed to the page, and a second
    // handler of the same event must see the same payload after that call went out.
    const fromHandler = [];
    const seconds = [];
    const unlisten = await Promise.all([
      api.listen('e2e-overlap', (p) => fromHandler.push(api.invoke('plugin:store|get', { rid, key: 'k' + p.n }))),
      api.listen('e2e-overlap', (p) => seconds.push(p.n)),
    ]);
    await Promise.all([0, 1, 2].map((n) => api.emit('e2e-overlap', { n })));
    for (let i = 0; i < 200 && fromHandler.length < 3; i++) await new Promise((r) => setTimeout(r, 25));
    const handled = await Promise.all(fromHandler);
    unlisten.forEach((u) => u());
    return { atOnce: atOnce.map((a) => a[0]), handled: handled.map((a) => a[0].key).sort(), seconds: seconds.sort() };`);
  assert.deepEqual(got.atOnce, Array.from({ length: 40 }, (_, i) => ({ i, key: 'k' + i })));
  assert.deepEqual(got.handled, ['k0', 'k1', 'k2']);
  assert.deepEqual(got.seconds, [0, 1, 2]);
});

test('navigation to another address is blocked', TIMEOUT, async () => {
  await session.execute("location.href = 'https://example.invalid/elsewhere'; return true;");
  await driverErr.waitFor(/\[window\] Blocked navigation to https:\/\/example\.invalid\/elsewhere/);
  await session.execute("location.href = 'data:text/html,<p>not ours</p>'; return true;");
  await driverErr.waitFor(/\[window\] Blocked navigation to data:text\/html/);
  // A script cannot open windows; a link aimed at a new window opens none either.
  assert.equal(await session.execute("return window.open('https://example.invalid/script') === null;"), true);
  await inPage(`
    const a = document.createElement('a');
    a.id = 'e2e-link';
    a.href = 'https://example.invalid/popup';
    a.target = '_blank';
    a.textContent = 'elsewhere';
    a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999;font-size:24px';
    document.body.appendChild(a);`);
  const link = await session.findElement('#e2e-link');
  await click(link);
  await driverErr.waitFor(/\[window\] Blocked navigation to https:\/\/example\.invalid\/popup/);
  await inPage("document.getElementById('e2e-link').remove();");
  assert.match(await session.url(), /^tressival:\/\/localhost\//);
  assert.equal((await session.windowHandles()).length, 1);
  assert.equal(await inPage('return typeof window.__DESKSHELL__;'), 'object');
});

test('a page that is not ours cannot call', TIMEOUT, async () => {
  // A data: frame is not even loaded.
  const directive = await inPage(`
    const violation = new Promise((resolve) =>
      document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true }));
    const f = document.createElement('iframe');
    f.src = 'data:text/html,<p>not ours</p>';
    document.body.appendChild(f);
    const d = await violation;
    f.remove();
    return d;`);
  assert.equal(directive, 'frame-src');

  // Sub-frames, whether of our origin or sandboxed, see neither the shell's API nor its handler.
  for (const sandbox of [null, 'allow-scripts']) {
    await inPage(`
      const f = document.createElement('iframe');
      f.id = 'e2e-frame';
      if (${JSON.stringify(sandbox)}) f.setAttribute('sandbox', ${JSON.stringify(sandbox)});
      const loaded = new Promise((resolve) => f.addEventListener('load', resolve, { once: true }));
      f.srcdoc = '<p>frame</p>';
      document.body.appendChild(f);
      await loaded;`);
    const frame = await session.findElement('#e2e-frame');
    await session.switchToFrame({ [ELEMENT]: frame[ELEMENT] });
    const seen = await session.execute(`
      let parentApi;
      try { parentApi = typeof window.parent.__DESKSHELL__; } catch (e) { parentApi = e.name; }
      return { api: typeof window.__DESKSHELL__,
               handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.deskshell),
               parentApi };`);
    await session.switchToTop();
    await inPage("document.getElementById('e2e-frame').remove();");
    assert.equal(seen.api, 'undefined', `api in a frame (sandbox ${sandbox})`);
    assert.equal(seen.handler, 'undefined', `handler in a frame (sandbox ${sandbox})`);
    // Our own origin's frame can reach its parent, which is the page itself; a sandboxed one cannot.
    assert.equal(seen.parentApi, sandbox ? 'SecurityError' : 'object');
  }
});

test("the web view's own context menu and browser keys do nothing", TIMEOUT, async () => {
  await inPage(`
    window.__e2eSeen = [];
    window.addEventListener('contextmenu', (e) => window.__e2eSeen.push(['contextmenu', e.defaultPrevented]));
    window.addEventListener('keydown', (e) => window.__e2eSeen.push([e.key, e.defaultPrevented]));`);
  await session.actions([
    {
      type: 'pointer',
      id: 'mouse',
      parameters: { pointerType: 'mouse' },
      actions: [
        { type: 'pointerMove', x: 300, y: 300, origin: 'viewport' },
        { type: 'pointerDown', button: 2 },
        { type: 'pointerUp', button: 2 },
      ],
    },
  ]);
  // A harmless key first: the first synthesised key after start-up can be lost.
  await session.actions([
    {
      type: 'key',
      id: 'keyboard',
      actions: [
        { type: 'keyDown', value: '\uE008' },
        { type: 'keyUp', value: '\uE008' },
        { type: 'keyDown', value: '\uE035' },
        { type: 'keyUp', value: '\uE035' },
      ],
    },
  ]);
  await session.releaseActions();
  const seen = await waitFor(async () => {
    const got = await session.execute('return window.__e2eSeen');
    return got.some(([k]) => k === 'F5') && got.some(([k]) => k === 'contextmenu') ? got : null;
  }, { what: 'the context menu and F5 in the page' });
  assert.deepEqual(seen.find(([k]) => k === 'contextmenu'), ['contextmenu', true]);
  assert.deepEqual(seen.find(([k]) => k === 'F5'), ['F5', true]);
  assert.deepEqual(seen.find(([k]) => k === 'Shift'), ['Shift', false]);
});

test('a screenshot of the window', TIMEOUT, async () => {
  const png = Buffer.from(await session.screenshot(), 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  writeFileSync(path.join(results, 'real-window.png'), png);
});

test('the agent signs in and reaches the signed-in frame', TIMEOUT, async () => {
  // Real key presses through the X server: WebDriver's own typing loses the shift of "@" here. The X
  // server has no window manager, so the window is given the keyboard focus directly.
  const focusWindow = () =>
    xdotool('search', '--onlyvisible', '--name', '^Tressival$', 'windowfocus', '--sync').catch((error) =>
      console.log(`could not focus the window: ${error.message}`),
    );
  // Keys synthesised through the X server reach whichever window has the focus: on a loaded machine one
  // has gone astray now and then. Each try starts from an empty field; a field that never holds the text
  // fails with what it held.
  const type = async (css, text) => {
    const el = await session.findElement(css);
    const held = () => session.execute('return arguments[0].value', [el]);
    for (let attempt = 1; ; attempt++) {
      await focusWindow();
      await session.cmd('POST', `/element/${el[ELEMENT]}/clear`, {});
      await click(el);
      await xdotool('type', '--delay', '20', text);
      try {
        await waitFor(async () => (await held()) === text, { timeout: 20_000, what: `${css} to hold what was typed` });
        return;
      } catch (error) {
        const value = await held();
        if (attempt === 3) throw new Error(`${error.message}; it holds ${JSON.stringify(value)}`);
        console.log(`${css} holds ${JSON.stringify(value)} after typing ${JSON.stringify(text)}: typing again`);
      }
    }
  };
  await waitFor(async () => (await session.url()).endsWith('/login'), { what: 'the sign-in screen' });
  // The address changes before the screen is drawn.
  await element("return document.querySelector('input[name=email]')", 'the e-mail field');
  writeFileSync(path.join(results, 'real-window-sign-in.png'), Buffer.from(await session.screenshot(), 'base64'));
  await type('input[name=email]', AGENT.email);
  await type('input[name=password]', AGENT.password);
  const submit = await session.findElement('button[type=submit]');
  await click(submit);
  try {
    await waitFor(async () => session.execute("return !!document.querySelector('nav[aria-label=Main]')"), {
      what: 'the signed-in frame',
    });
  } catch (error) {
    const seen = await session.execute('return location.href + "\\n" + document.body.innerText');
    throw new Error(`${error.message}\nthe page shows: ${seen}`);
  }
  // A fresh agent meets the terms gate: read to the end, agree, and the frame is the agent's. The gate
  // may come up a moment after the frame.
  await element("return document.querySelector('[data-testid=terms-body]')", 'the terms gate');
  await inPage(`
    const body = document.querySelector('[data-testid=terms-body]');
    body.scrollTop = body.scrollHeight;
    body.dispatchEvent(new Event('scroll'));`);
  const tick = await session.findElement('[role=dialog] input[type=checkbox]');
  await click(tick);
  const agree = await session.findElement('[role=dialog] button.agree-button');
  await waitFor(async () => session.execute('return !arguments[0].disabled', [agree]), { what: 'the agree button' });
  await click(agree);
  await waitFor(async () => session.execute("return !document.querySelector('[aria-labelledby=terms-title]')"), {
    what: 'the terms gate to close',
  });
  // Then the profile prompt, which the agent may put off.
  const later = await waitFor(async () => session.execute(
    "return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === \"I'll do this later\") || null"),
  { what: 'the profile prompt' });
  await click(later);
  await waitFor(async () => session.execute(
    "return ![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === \"I'll do this later\")"),
  { what: 'the profile prompt to close' });
  // The session lives in protected storage, never in the page's web storage.
  assert.equal(await session.execute("return localStorage.getItem('tq_session')"), null);
  // The seeded listings arrive before the picture is taken.
  await waitFor(async () => session.execute("return /\\b260 Fresh\\b/.test(document.body.innerText)"), {
    what: 'the listings of the seeded agent',
  });
  const png = Buffer.from(await session.screenshot(), 'base64');
  writeFileSync(path.join(results, 'real-window-signed-in.png'), png);
});

// A script that answers `pick` of each of the page's endless animations.
const endless = (pick) => `return document.getAnimations()
  .filter((a) => a.effect && a.effect.getComputedTiming().iterations === Infinity)
  .map((a) => a.${pick})`;
// Their play states, and their distinct start times.
const ENDLESS_STATES = endless('playState');
const ENDLESS_STARTS = `${endless('startTime')}.filter((t, i, all) => all.indexOf(t) === i)`;

// The main window's X id, once it is shown.
const mainWindow = () => waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', '^Tressival$')).split('\n')[0],
  { what: 'the main window' });

test('while the window is hidden the page knows it and its endless animations stand still; shown, they run', TIMEOUT, async () => {
  await waitFor(async () => (await session.execute(ENDLESS_STATES)).includes('running'), {
    what: 'an endless animation of the signed-in frame',
  });
  // They step together: each counts from the document's time origin, whenever it began.
  assert.deepEqual(await session.execute(ENDLESS_STARTS), [0]);
  const window = await mainWindow();
  const pid = Number(await xdotool('getwindowpid', window));
  const shown = async () => (await xdotool('search', '--onlyvisible', '--pid', String(pid)).catch(() => ''))
    .split('\n').filter(Boolean);
  try {
    // F10 opens the menu bar's first menu, the product's, with nothing chosen: About, then Hide.
    await xdotool('windowfocus', '--sync', window);
    await xdotool('key', 'F10');
    await waitFor(async () => (await shown()).length > 1, { what: 'the open menu' });
    await xdotool('key', 'Down', 'Down', 'Return');
    await waitFor(async () => !(await shown()).includes(window), { what: 'the window to go' });
    await waitFor(async () => session.execute(
      "return document.visibilityState === 'hidden' && document.documentElement.classList.contains('tq-hidden')"),
    { what: 'the page to know its window is hidden' });
    await waitFor(async () => (await session.execute(ENDLESS_STATES)).every((state) => state === 'paused'), {
      what: 'every endless animation to stand still',
    });
  } finally {
    if (!(await shown()).includes(window)) await clickTrayItem(pid, 'Show Window');
  }
  await waitFor(async () => session.execute(
    "return document.visibilityState === 'visible' && !document.documentElement.classList.contains('tq-hidden')"),
  { what: 'the page to know its window is shown again' });
  await waitFor(async () => {
    const states = await session.execute(ENDLESS_STATES);
    return states.length > 0 && states.every((state) => state === 'running');
  }, { what: 'the endless animations to run again' });
  // The pause moved them off the beat; shown, they are back on it.
  assert.deepEqual(await session.execute(ENDLESS_STARTS), [0]);
});

test("the tray entry shows the program's image at a size a panel uses", TIMEOUT, async () => {
  const window = await mainWindow();
  const png = readFileSync(await trayImageFile(Number(await xdotool('getwindowpid', window))));
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  // IHDR: width and height, big-endian, from byte 16. The configured image is 512 pixels square.
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [128, 128]);
});

// The first element that `find` (a function body over `document`) returns, once there is one.
async function element(find, what) {
  return waitFor(async () => session.execute(find), { what });
}

// A click waits, as the agent would, until the element can take it: a screen that is still laying out or
// sliding in answers "element not interactable" for a moment on a loaded machine.
async function click(el) {
  await waitFor(async () => {
    try {
      await session.cmd('POST', `/element/${el[ELEMENT]}/click`, {});
      return true;
    } catch (error) {
      if (!/not interactable|click intercepted/.test(error.message)) throw error;
      const at = await session.execute(`const r = arguments[0].getBoundingClientRect();
        const top = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return JSON.stringify({ rect: [r.x, r.y, r.width, r.height], top: top ? top.outerHTML.slice(0, 160) : null });`, [el]);
      throw new Error(`${error.message} ${at}`);
    }
  }, { timeout: 30_000, what: 'the element to take the click' });
}

const buttonNamed = (label) =>
  `return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(label)}) || null`;

// A toast the agent sees, by the start of its text.
async function toastStartingWith(prefix) {
  return waitFor(async () => session.execute(
    `return [...document.querySelectorAll('.toast-stack [role=status]')].map((t) => t.innerText.trim())
       .find((t) => t.startsWith(arguments[0])) || null`, [prefix]), { what: `a toast "${prefix}…"` });
}

const exports = () => (existsSync(downloadsDir) ? readdirSync(downloadsDir).filter((n) => n.startsWith('listings-export-')) : []);

test('Export CSV saves the listings in the Downloads folder, a second export under a free name', TIMEOUT, async () => {
  await click(await element("return document.querySelector('nav[aria-label=Main] a[href=\"/listings\"]')", 'the Listings link'));
  await waitFor(async () => (await session.url()).endsWith('/listings'), { what: 'the Listings page' });
  await click(await element(`return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.trim() === 'All Listings') || null`, 'the All Listings tab'));
  const total = Number(await waitFor(async () => {
    const shown = await session.execute("return document.querySelector('[data-testid=listings-total]')?.textContent ?? ''");
    const n = /^(\d+) Total Listings$/.exec(shown)?.[1];
    return n && Number(n) > 0 ? n : null;
  }, { what: 'the seeded listings in the table' }));

  const exportButton = await element(buttonNamed('Export CSV'), 'the Export CSV button');
  await click(exportButton);
  const [first] = await waitFor(async () => (exports().length === 1 ? exports() : null), {
    what: `a CSV file in ${downloadsDir}`,
  });
  assert.match(first, /^listings-export-\d{4}-\d{2}-\d{2}\.csv$/);
  await toastStartingWith(`Saved ${first} to ${downloadsDir}`);
  const csv = await waitFor(async () => {
    const text = readFileSync(path.join(downloadsDir, first), 'utf8');
    return text.split('\n').length === total + 1 ? text : null;
  }, { what: 'the whole CSV file' });
  assert.equal(csv.split('\n')[0], 'Listing ID,Address,City,State,Zip,Price,Beds,Baths,Type,Status');

  await click(exportButton);
  const second = first.replace(/\.csv$/, ' (1).csv');
  await waitFor(async () => exports().includes(second), { what: `${second} beside ${first}` });
  await toastStartingWith(`Saved ${second} to ${downloadsDir}`);
  await waitFor(async () => readFileSync(path.join(downloadsDir, second), 'utf8') === csv, {
    what: 'the second file to hold the same export',
  });
  assert.equal(readFileSync(path.join(downloadsDir, first), 'utf8'), csv, 'the first file is left as it was');
  assert.equal(driverErr.find(/Blocked navigation to blob:/), null);
});

test('each global shortcut reaches the page through its key grab', TIMEOUT, async () => {
  await inPage(`
    window.__e2eShortcuts = [];
    for (const name of ['open-command-palette', 'open-settings'])
      await window.__DESKSHELL__.listen(name, (payload) => window.__e2eShortcuts.push([name, payload]));`);
  // A harmless key first: the first synthesised key after the grabs can be lost.
  await xdotool('key', 'shift');
  await xdotool('key', 'super+k');
  await waitFor(async () => (await session.execute('return window.__e2eShortcuts')).length >= 1, {
    what: 'open-command-palette in the page',
  });
  await xdotool('key', 'super+comma');
  const events = await waitFor(async () => {
    const got = await session.execute('return window.__e2eShortcuts');
    return got.length >= 2 ? got : null;
  }, { what: 'open-settings in the page' });
  // One event per press and release, on the press.
  assert.deepEqual(events, [
    ['open-command-palette', null],
    ['open-settings', null],
  ]);

});

// A GET of the bridge as a browser extension sends it: its own Host and a chrome-extension:// Origin.
function bridgeGet(port, route, extensionId) {
  return new Promise((resolve, reject) => {
    const req = http.get(
      // One connection a request: the bridge closes each after its answer.
      { host: '127.0.0.1', port, path: route, agent: false, headers: { Origin: `chrome-extension://${extensionId}` } },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (c) => (body += c));
        res.on('end', () => resolve(JSON.parse(body)));
      },
    );
    req.once('error', reject);
  });
}

test('a new browser extension gets the secret only after the agent allows it in the native dialog', TIMEOUT, async () => {
  const [line, , bridgePort] = await driverErr.waitFor(
    /\[bridge\] (Extension bridge started on port (\d+)|Failed to start extension bridge)/,
  );
  if (!bridgePort) {
    // Other runs on this machine may hold every bridge port.
    console.log(`bridge not started in this run: ${line}`);
    return;
  }
  const id = 'bhjdkmlepnkaoinpfgcbhjdkmlepnkao';
  const first = await bridgeGet(bridgePort, '/config', id);
  assert.equal(first.auth_secret, undefined, 'no secret before the agent answers');
  assert.equal((await bridgeGet(bridgePort, '/ping', id)).bridgeSecret, undefined);

  const title = '^Allow a browser extension to connect\\?$';
  const dialog = await waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', title)).split('\n')[0], {
    what: 'the question about the extension',
  });
  await xdotool('windowfocus', '--sync', dialog);
  await xdotool('key', 'alt+a');

  // The companion polls; its next /config carries the secret.
  const allowed = await waitFor(async () => {
    const answer = await bridgeGet(bridgePort, '/config', id);
    return answer.auth_secret ? answer : null;
  }, { what: 'the secret after Allow' });
  assert.match(allowed.auth_secret, /^[0-9a-f]{64}$/);
  const file = path.join(dataHome, 'com.tressival.desktop', 'trusted-extensions.json');
  const trusted = () => JSON.parse(readFileSync(file, 'utf8')).extensions.map((e) => e.id);
  await waitFor(() => trusted().includes(id), { what: `${id} in ${file}` });
  assert.equal(statSync(file).mode & 0o777, 0o600);
  assert.deepEqual(trusted(), [id]);

  // Settings lists it through the same commands; removing it takes the secret away again.
  const listed = await inPage(`return window.__DESKSHELL__.invoke('list_trusted_extensions', {});`);
  assert.deepEqual(listed.trusted.map((e) => e.id), [id]);
  const removed = await inPage(`return window.__DESKSHELL__.invoke('remove_trusted_extension', { id: args[0] });`, id);
  assert.deepEqual(removed, { configured: [], trusted: [] });
  assert.equal((await bridgeGet(bridgePort, '/config', id)).auth_secret, undefined);
});

// Each way of quitting, in a second program of its own: the same clean-up and exit code.
const QUITS = [
  {
    way: "the tray's Quit",
    async quit({ child, stderr }) {
      // The first program holds the three grabs: this one logs each and starts all the same.
      for (const label of ['show_app (Shift+Super+L)', 'cmd_palette (Super+K)', 'settings (Super+,)'])
        await waitFor(() => stderr.text.includes(`[shortcut] Failed to register '${label}'`), { what: `the warning for ${label}` });
      await clickTrayItem(child.pid, 'Quit');
    },
  },
  {
    way: "the application menu's Quit",
    async quit({ child }) {
      const windows = async () => (await xdotool('search', '--onlyvisible', '--pid', String(child.pid))).split('\n');
      const [window] = await waitFor(windows, { what: "the second program's window" });
      // F10 opens the menu bar's first menu, the product's, on its first item; Up wraps round to Quit.
      await xdotool('windowfocus', '--sync', window);
      await xdotool('key', 'F10');
      await waitFor(async () => (await windows()).length > 1, { what: 'the open menu' });
      await xdotool('key', 'Up', 'Return');
    },
  },
];

test("the tray's Quit and the application menu's Quit remove the process-id files and end the program with 0", TIMEOUT, async () => {
  for (const { way, quit } of QUITS) {
    const home = mkdtempSync(path.join(tmpdir(), 'tressival-quit-'));
    const child = spawn(programPath(), [], {
      env: { ...process.env, ...LOOPBACK_ONLY_ENV, XDG_DATA_HOME: home, HOME: home },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    const stderr = new LineLog(child.stderr);
    const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    const pidFiles = [
      path.join(home, 'com.tressival.desktop', 'bridge.pid'),
      path.join(home, '.tressival-chrome-profile', 'bridge.pid'),
    ];
    try {
      const [line] = await stderr.waitFor(/\[bridge\] (Extension bridge started on port|Failed to start extension bridge)/);
      if (/started/.test(line)) assert.ok(existsSync(pidFiles[0]), 'the pid file is written');
      // Other runs on this machine may hold every bridge port: files at both places all the same, so that
      // the clean-up always has something to remove.
      for (const file of pidFiles) {
        mkdirSync(path.dirname(file), { recursive: true });
        if (!existsSync(file)) writeFileSync(file, String(child.pid));
      }

      await quit({ child, stderr });
      const { code, signal } = await exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null }, way);
      for (const file of pidFiles) assert.equal(existsSync(file), false, `${way}: ${file} removed`);
    } catch (error) {
      console.log(`second program's output (${way}):\n${stderr.text}`);
      throw error;
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
      // The page's helper processes may hold the pipe a little longer; the test no longer needs it.
      child.stderr.destroy();
      rmSync(home, { recursive: true, force: true });
    }
  }
});

// The dialog's X window: its parent by WM_TRANSIENT_FOR, and both geometries.
async function dialogPlacement(title) {
  const dialog = await waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', `^${title}$`)).split('\n')[0],
    { what: `the dialog "${title}"` });
  const transient = (await exec('xprop', ['-id', dialog, 'WM_TRANSIENT_FOR'])).stdout;
  const parent = transient.match(/window id # (0x[0-9a-f]+)/)?.[1];
  const geometry = async (id) => {
    const out = await xdotool('getwindowgeometry', '--shell', id);
    return Object.fromEntries([...out.matchAll(/^(X|Y|WIDTH|HEIGHT)=(-?\d+)$/gm)].map(([, k, v]) => [k, Number(v)]));
  };
  const centre = (g) => [g.X + g.WIDTH / 2, g.Y + g.HEIGHT / 2];
  return {
    dialog,
    parentName: parent ? await xdotool('getwindowname', String(Number(parent))) : null,
    dialogCentre: centre(await geometry(dialog)),
    parentCentre: parent ? centre(await geometry(String(Number(parent)))) : null,
  };
}

test('native dialogs belong to the main window and open centred on it', TIMEOUT, async () => {
  const cases = [
    { name: 'confirm', title: 'Delete listing', call: ['plugin:dialog|confirm', { title: 'Delete listing', message: 'It goes for good.' }], cancelled: false },
    { name: 'video chooser', title: 'Select Video File', call: ['select_video_file', {}], cancelled: null },
  ];
  for (const c of cases) {
    await inPage(`
      const [cmd, cmdArgs] = args;
      window.__e2eDialog = undefined;
      window.__DESKSHELL__.invoke(cmd, cmdArgs).then((v) => (window.__e2eDialog = { value: v }), (e) => (window.__e2eDialog = { error: String(e) }));`, ...c.call);
    const placed = await dialogPlacement(c.title);
    assert.equal(placed.parentName, 'Tressival', `${c.name}: transient for the main window`);
    for (const axis of [0, 1])
      assert.ok(Math.abs(placed.dialogCentre[axis] - placed.parentCentre[axis]) <= 4,
        `${c.name}: centred on the main window (${placed.dialogCentre} vs ${placed.parentCentre})`);
    await xdotool('windowfocus', '--sync', placed.dialog);
    await xdotool('key', 'Escape');
    const answer = await waitFor(async () => session.execute('return window.__e2eDialog'), { what: `${c.name}'s answer` });
    assert.deepEqual(answer, { value: c.cancelled }, c.name);
  }
});
