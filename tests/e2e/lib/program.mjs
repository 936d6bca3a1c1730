// Starts the real program with its loopback test transport: the embedded page over HTTP on 127.0.0.1 and
// the shell's channel on a WebSocket, guarded by the page's exact origin and a token made anew each run.
// This is the launcher the page's full-stack browser tests use:
//
//   import { startProgram } from '<repo>/tests/e2e/lib/program.mjs';
//   const program = await startProgram({ env: { TRESSIVAL_SUPABASE_URL: fake.url } });
//   await page.goto(program.url);   // the page finds the WebSocket through `deskshell_ws` in its address
//   ...
//   await program.stop();

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { LineLog } from './wait.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

export function programPath() {
  return process.env.TRESSIVAL_PROGRAM ?? path.resolve(here, '../../../build/bin/tressival');
}

// Unless a test names its own services, every outside address the program or its page could reach points
// at a closed loopback port: nothing of a test run leaves the machine.
export const LOOPBACK_ONLY_ENV = {
  TRESSIVAL_SUPABASE_URL: 'http://127.0.0.1:9',
  TRESSIVAL_SUPABASE_ANON_KEY: 'e2e-anon-key',
  TRESSIVAL_BACKEND_URL: 'http://127.0.0.1:9',
  TRESSIVAL_R2_PUBLIC_URL: 'http://127.0.0.1:9',
  TRESSIVAL_DOWNLOAD_URL: 'http://127.0.0.1:9',
  TRESSIVAL_MAP_TILE_ORIGIN: 'http://127.0.0.1:9',
  TRESSIVAL_FONT_STYLESHEET_ORIGIN: 'http://127.0.0.1:9',
  TRESSIVAL_FONT_FILE_ORIGIN: 'http://127.0.0.1:9',
  SENTRY_DSN_NATIVE: '',
  HONEYCOMB_API_KEY: '',
};

export const LOOPBACK_LINE = /^deskshell-loopback: (http:\/\/127\.0\.0\.1:(\d+))\/\?deskshell_ws=([0-9a-f]+)$/;

export async function startProgram({ env = {}, args = [], timeout = 60_000, echo = false, program = programPath() } = {}) {
  const dataHome = mkdtempSync(path.join(tmpdir(), 'tressival-e2e-'));
  const child = spawn(program, ['--serve-loopback=0', ...args], {
    env: { ...process.env, ...LOOPBACK_ONLY_ENV, XDG_DATA_HOME: dataHome, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const stdout = new LineLog(child.stdout, { echo: echo ? process.stdout : null });
  const stderr = new LineLog(child.stderr, { echo: echo ? process.stderr : null });
  let exited = null;
  child.on('exit', (code, signal) => {
    exited = { code, signal };
  });
  let match;
  try {
    match = await stdout.waitFor(LOOPBACK_LINE, { timeout });
  } catch (error) {
    child.kill('SIGKILL');
    rmSync(dataHome, { recursive: true, force: true });
    throw new Error(`${error.message}\nprogram stderr:\n${stderr.text}`);
  }
  const [, origin, port, token] = match;
  return {
    url: `${origin}/?deskshell_ws=${token}`,
    origin,
    port: Number(port),
    token,
    socketUrl: (t = token) => `ws://127.0.0.1:${port}/__deskshell__/ws?token=${t}`,
    stdout,
    stderr,
    dataHome,
    get exited() {
      return exited;
    },
    async stop() {
      if (!exited) {
        const gone = new Promise((resolve) => child.once('exit', resolve));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 10_000);
        await gone;
        clearTimeout(timer);
      }
      rmSync(dataHome, { recursive: true, force: true });
    },
  };
}
