// Starts the real program with its test-only loopback transport, for full-stack browser tests.
import { spawn, type ChildProcess } from 'node:child_process';

const READY_RE = /^deskshell-loopback: (http:\/\/127\.0\.0\.1:(\d+)\/\?deskshell_ws=(\S+))\s*$/m;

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
  options: { env?: NodeJS.ProcessEnv; args?: string[]; readyTimeoutMs?: number } = {},
): Promise<LoopbackProgram> {
  const child = spawn(bin, ['--serve-loopback', ...(options.args ?? [])], {
    env: { ...process.env, ...options.env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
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
      reject(new Error(`the program did not announce its loopback address:\n${out}`));
    }, options.readyTimeoutMs ?? 30_000);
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
