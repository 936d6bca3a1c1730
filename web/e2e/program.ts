// Starts the real program with its test-only loopback transport, for full-stack browser tests.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

// A cold start on a loaded two-core machine takes many times what it takes on an idle one.
export const READY_TIMEOUT_MS = 60_000;

const READY_RE = /^deskshell-loopback: (http:\/\/127\.0\.0\.1:(\d+)\/\?deskshell_ws=(\S+))\s*$/m;

// Origins the page could load from besides the backend: a closed loopback port, so nothing leaves the machine.
const OUTSIDE_ORIGINS_CLOSED = {
  TRESSIVAL_MAP_TILE_ORIGIN: 'http://127.0.0.1:9',
  TRESSIVAL_FONT_STYLESHEET_ORIGIN: 'http://127.0.0.1:9',
  TRESSIVAL_FONT_FILE_ORIGIN: 'http://127.0.0.1:9',
};

export interface LoopbackProgram {
  /** The page address, token included. */
  url: string;
  origin: string;
  token: string;
  process: ChildProcess;
  output: () => string;
  stop(): Promise<void>;
}

export function startLoopbackProgram(
  bin: string,
  options: {
    env?: NodeJS.ProcessEnv;
    args?: string[];
    readyTimeoutMs?: number;
    /** The page's port; a restart on the same port keeps the page's origin, and so its web storage. */
    port?: number;
    /** A data folder the caller keeps, for a restart over the same data. */
    dataHome?: string;
  } = {},
): Promise<LoopbackProgram> {
  // A data folder of its own, so a run never sees or leaves the agent's files.
  const ownData = options.dataHome === undefined;
  const dataHome = options.dataHome ?? mkdtempSync(path.join(tmpdir(), 'tressival-page-e2e-'));
  const serve = options.port === undefined ? '--serve-loopback' : `--serve-loopback=${options.port}`;
  const child = spawn(bin, [serve, ...(options.args ?? [])], {
    env: { ...process.env, ...OUTSIDE_ORIGINS_CLOSED, XDG_DATA_HOME: dataHome, ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  const stop = () =>
    new Promise<void>((done) => {
      const finish = () => {
        if (ownData) rmSync(dataHome, { recursive: true, force: true });
        done();
      };
      if (child.exitCode !== null || child.signalCode !== null) return finish();
      // A program stuck in its shutdown must not hold the suite up.
      const stuck = setTimeout(() => child.kill('SIGKILL'), 15_000);
      child.once('exit', () => {
        clearTimeout(stuck);
        finish();
      });
      child.kill('SIGTERM');
    });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`the program did not announce its loopback address:\n${out}`));
    }, options.readyTimeoutMs ?? READY_TIMEOUT_MS);
    const onData = (chunk: Buffer) => {
      out += chunk.toString();
      const m = READY_RE.exec(out);
      if (!m) return;
      clearTimeout(timer);
      resolve({
        url: m[1]!,
        origin: `http://127.0.0.1:${m[2]}`,
        token: m[3]!,
        process: child,
        output: () => out,
        stop,
      });
    };
    child.stdout!.on('data', onData);
    child.stderr!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the program ended (${code}) before it was ready:\n${out}`));
    });
  });
}
