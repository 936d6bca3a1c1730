// The checks of the App Diagnostics dialog and the report it copies for support.
import { APP_VERSION } from '../../shared/config/settings';
import { errorText } from '../../shared/lib/errors';

export type CheckId = 'extension' | 'supabase' | 'backend' | 'auth';
export type CheckStatus = 'pass' | 'warn' | 'fail';

export interface CheckResult {
  id: CheckId;
  name: string;
  status: CheckStatus;
  message: string;
  suggestion?: string;
  latencyMs: number;
}

export interface DiagnosticsDeps {
  getConfig: () => Promise<{ supabaseUrl?: string; supabaseAnonKey?: string; backendUrl?: string }>;
  getExtensionStatus: () => Promise<{ connected?: boolean }>;
  fetch: typeof fetch;
  accessToken: string | null;
  defaultSupabaseUrl: string;
  now?: () => number;
}

export const CHECK_TIMEOUT_MS = 5_000;

/** Settles with the work, or rejects with `message` once the time is up. */
export function withTimeout<T>(work: (signal: AbortSignal) => Promise<T>, message: string): Promise<T> {
  const controller = new AbortController();
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      controller.abort();
      reject(new Error(message));
    }, CHECK_TIMEOUT_MS);
    work(controller.signal).then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e instanceof Error ? e : new Error(errorText(e)));
      },
    );
  });
}

const first200 = (e: unknown) => errorText(e).slice(0, 200);

async function extensionCheck(deps: DiagnosticsDeps, now: () => number): Promise<CheckResult> {
  const base = { id: 'extension' as const, name: 'Chrome extension' };
  const start = now();
  try {
    const status = await withTimeout(() => deps.getExtensionStatus(), 'Extension bridge query timed out');
    const latencyMs = now() - start;
    if (!status?.connected)
      return {
        ...base,
        status: 'warn',
        message: 'Extension not connected.',
        suggestion:
          'The Tressival extension is installed but not responding. Posting requires the connection to be live.',
        latencyMs,
      };
    return { ...base, status: 'pass', message: `Connected (${latencyMs}ms)`, latencyMs };
  } catch (error) {
    return {
      ...base,
      status: 'fail',
      message: `Bridge unreachable: ${first200(error)}`,
      suggestion: 'Chrome may be closed, or the Tressival extension is disabled.',
      latencyMs: now() - start,
    };
  }
}

async function supabaseCheck(
  deps: DiagnosticsDeps,
  url: string,
  key: string,
  now: () => number,
): Promise<CheckResult> {
  const base = { id: 'supabase' as const, name: 'Supabase (database)' };
  const start = now();
  try {
    await withTimeout(async (signal) => {
      const response = await deps.fetch(`${url}/rest/v1/`, { headers: key ? { apikey: key } : {}, signal });
      if (response.status >= 500) throw new Error(`HTTP ${response.status}`);
    }, "Supabase didn't respond within 5 seconds");
    const latencyMs = now() - start;
    return { ...base, status: 'pass', message: `Reachable (${latencyMs}ms)`, latencyMs };
  } catch (error) {
    return {
      ...base,
      status: 'fail',
      message: `Can't reach Supabase: ${first200(error)}`,
      suggestion:
        "Check your internet connection. If it's working, our database may be having a moment — try again in a minute.",
      latencyMs: now() - start,
    };
  }
}

async function backendCheck(deps: DiagnosticsDeps, url: string, now: () => number): Promise<CheckResult> {
  const base = { id: 'backend' as const, name: 'Backend API' };
  if (!url)
    return {
      ...base,
      status: 'warn',
      message: 'Backend URL not configured — auth and signup may fail.',
      latencyMs: 0,
    };
  const start = now();
  try {
    const status = await withTimeout(async (signal) => {
      const response = await deps.fetch(`${url}/api/health`, { signal });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      return response.status;
    }, "Backend didn't respond within 5 seconds");
    const latencyMs = now() - start;
    return { ...base, status: 'pass', message: `Reachable HTTP ${status} (${latencyMs}ms)`, latencyMs };
  } catch (error) {
    return {
      ...base,
      status: 'fail',
      message: `Can't reach backend: ${first200(error)}`,
      suggestion:
        "Check your internet connection. If it's working, our backend may be cold-starting — try again in 30 seconds.",
      latencyMs: now() - start,
    };
  }
}

function decodeSegment(segment: string): unknown {
  const b64 = segment.replace(/-/g, '+').replace(/_/g, '/');
  const padded = b64 + '='.repeat((4 - (b64.length % 4)) % 4);
  const binary = atob(padded);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  return JSON.parse(new TextDecoder().decode(bytes));
}

export function tokenCheck(token: string | null, nowMs: number): CheckResult {
  const base = { id: 'auth' as const, name: 'Session token', latencyMs: 0 };
  if (!token)
    return {
      ...base,
      status: 'fail',
      message: 'Not signed in.',
      suggestion: 'Sign in from the login screen.',
    };
  try {
    const parts = token.split('.');
    if (parts.length < 2) throw new Error('malformed JWT');
    const claims = decodeSegment(parts[1]!) as { exp?: unknown } | null;
    const exp = claims?.exp;
    if (typeof exp !== 'number' || !Number.isFinite(exp))
      return { ...base, status: 'warn', message: 'Token has no exp claim.' };
    const left = exp - nowMs / 1000;
    if (left <= 0)
      return {
        ...base,
        status: 'fail',
        message: `Token expired ${Math.round(-left)}s ago.`,
        suggestion:
          'The app should auto-refresh — wait a minute or sign out and back in. If this persists, contact support.',
      };
    if (left < 60)
      return {
        ...base,
        status: 'warn',
        message: `Token expires in ${Math.round(left)}s — about to refresh.`,
      };
    return { ...base, status: 'pass', message: `Valid for ${Math.round(left / 60)} more minute(s).` };
  } catch (error) {
    return { ...base, status: 'warn', message: `Couldn't decode token: ${errorText(error)}` };
  }
}

const CHECK_IDS: readonly CheckId[] = ['extension', 'supabase', 'backend', 'auth'];

export async function runDiagnostics(deps: DiagnosticsDeps): Promise<CheckResult[]> {
  const now = deps.now ?? Date.now;
  const config = await deps
    .getConfig()
    .catch(() => ({}) as Awaited<ReturnType<DiagnosticsDeps['getConfig']>>);
  const supabaseUrl = (config.supabaseUrl || deps.defaultSupabaseUrl || '').replace(/\/+$/, '');
  const anonKey = config.supabaseAnonKey ?? '';
  const backendUrl = (config.backendUrl ?? '').replace(/\/+$/, '');
  const checks: (() => Promise<CheckResult>)[] = [
    () => extensionCheck(deps, now),
    () => supabaseCheck(deps, supabaseUrl, anonKey, now),
    () => backendCheck(deps, backendUrl, now),
    async () => tokenCheck(deps.accessToken, now()),
  ];
  return Promise.all(
    checks.map((check, i) =>
      check().catch((error: unknown): CheckResult => ({
        id: CHECK_IDS[i]!,
        name: 'Unknown',
        status: 'fail',
        message: `Check threw: ${errorText(error)}`,
        latencyMs: 0,
      })),
    ),
  );
}

const MARKS: Record<CheckStatus, string> = { pass: '✓', warn: '!', fail: '✗' };
export const checkMark = (status: CheckStatus) => MARKS[status];

export function diagnosticsReport(results: readonly CheckResult[], generatedAt: Date): string {
  const lines = [
    'Tressival — diagnostics report',
    `Generated: ${generatedAt.toISOString()}`,
    `Version: ${APP_VERSION}`,
    '',
  ];
  for (const r of results) {
    lines.push(`[${MARKS[r.status]}] ${r.name}: ${r.message}${r.latencyMs > 0 ? ` (${r.latencyMs}ms)` : ''}`);
    if (r.status !== 'pass' && r.suggestion) lines.push(`    → ${r.suggestion}`);
  }
  return lines.join('\n');
}
