// Walks the chain that posting and syncing depend on (sign-in, sidecar, extension, Facebook session,
// application server), stops at the first broken link and says how to fix it.
import { getApplicationServerUrl } from '../config/settings';
import { ipc_api, type BackendConfigAnswer, type ExtensionStatus } from '../ipc/api';
import { errorText } from '../lib/errors';

export const FACEBOOK_DOMAIN = 'facebook.com';
export const BACKEND_PING_PATH = '/api/ping';
export const BACKEND_PING_TIMEOUT_MS = 4_000;

export type SelfTestStepId = 'auth' | 'sidecar' | 'extension' | 'fb_session' | 'backend';
export type SelfTestStatus = 'ok' | 'warn' | 'fail' | 'skipped';
export type FixCode =
  | 'SIGN_IN_REQUIRED'
  | 'EXTENSION_DISCONNECTED'
  | 'FB_NOT_LOGGED_IN'
  | 'FB_PERMISSION_MISSING'
  | 'BACKEND_UNREACHABLE';

export const STEP_LABELS: Readonly<Record<SelfTestStepId, string>> = {
  auth: 'Sign-in',
  sidecar: 'AI Sidecar process',
  extension: 'Chrome extension',
  fb_session: 'Facebook session',
  backend: 'Backend (recipe config)',
};

export interface SelfTestStep {
  id: SelfTestStepId;
  label: string;
  status: SelfTestStatus;
  message?: string;
  fixCode?: FixCode;
  durationMs?: number;
}

/** The part of a result that screens rely on. */
export interface SelfTestFailure {
  id?: string;
  fixCode?: string;
  message?: string;
}

export interface SelfTestResult {
  ok: boolean;
  firstFailure?: SelfTestFailure | null;
  totalMs?: number;
}

export interface SelfTestReport extends SelfTestResult {
  steps: SelfTestStep[];
  firstFailure?: SelfTestStep;
  totalMs: number;
}

export interface SelfTestArgs {
  user: { id: string } | null;
  accessToken: string | null;
}

export type SelfTest = (args: SelfTestArgs) => Promise<SelfTestResult>;

export interface SelfTestDeps {
  getSidecarHealth: () => Promise<unknown>;
  getExtensionStatus: () => Promise<ExtensionStatus>;
  checkFbSession: () => Promise<{ connected: boolean; loggedIn: boolean; error?: string | null }>;
  getConfig: () => Promise<BackendConfigAnswer>;
  fetch: (url: string, init: RequestInit) => Promise<{ status: number }>;
  defaultBackendUrl: () => string;
  clock: () => number;
}

const defaultDeps: SelfTestDeps = {
  getSidecarHealth: () => ipc_api.getSidecarHealth(),
  getExtensionStatus: () => ipc_api.getExtensionStatus(),
  checkFbSession: () => ipc_api.checkFbSession(),
  getConfig: () => ipc_api.getConfig(),
  fetch: (url, init) => fetch(url, init),
  defaultBackendUrl: getApplicationServerUrl,
  clock: () => performance.now(),
};

function isContractViolation(error: unknown): boolean {
  return (
    !!error &&
    typeof error === 'object' &&
    ((error as { name?: unknown }).name === 'IpcContractViolation' ||
      (error as { code?: unknown }).code === 'IPC_CONTRACT_VIOLATION')
  );
}

function isReachableStatus(status: number): boolean {
  return status === 200 || status === 401 || status === 403 || status === 404;
}

async function probeBackend(deps: SelfTestDeps): Promise<Omit<SelfTestStep, 'id' | 'label' | 'durationMs'>> {
  let base = '';
  try {
    const config = await deps.getConfig();
    if (typeof config?.backendUrl === 'string') base = config.backendUrl.trim();
  } catch {
    // A missing configuration counts as no address.
  }
  if (base === '') base = deps.defaultBackendUrl();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), BACKEND_PING_TIMEOUT_MS);
  try {
    // Without any address the ping would hit the page's own origin and always look fine.
    if (base === '') throw new Error('no application server address');
    const response = await deps.fetch(`${base.replace(/\/+$/, '')}${BACKEND_PING_PATH}`, {
      method: 'GET',
      signal: controller.signal,
    });
    if (isReachableStatus(response.status)) return { status: 'ok' };
    return {
      status: 'warn',
      message: `Backend returned ${response.status}. Sync may use stale FB endpoints.`,
      fixCode: 'BACKEND_UNREACHABLE',
    };
  } catch (error) {
    return {
      status: 'warn',
      message: `Backend probe failed (${errorText(error).slice(0, 100)}). Sync may use stale FB endpoints.`,
      fixCode: 'BACKEND_UNREACHABLE',
    };
  } finally {
    clearTimeout(timer);
  }
}

/** Runs the chain; never rejects, every failure becomes a step. */
export async function runSelfTest(
  args: SelfTestArgs,
  deps: SelfTestDeps = defaultDeps,
): Promise<SelfTestReport> {
  const started = deps.clock();
  const steps: SelfTestStep[] = [];
  const finish = (): SelfTestReport => {
    const firstFailure = steps.find((s) => s.status === 'fail');
    return {
      ok: firstFailure === undefined,
      steps,
      ...(firstFailure ? { firstFailure } : {}),
      totalMs: Math.round(deps.clock() - started),
    };
  };
  const timed = async (
    id: SelfTestStepId,
    body: () => Promise<Omit<SelfTestStep, 'id' | 'label' | 'durationMs'>>,
  ): Promise<SelfTestStep> => {
    const t = deps.clock();
    let outcome: Omit<SelfTestStep, 'id' | 'label' | 'durationMs'>;
    try {
      outcome = await body();
    } catch (error) {
      // Bodies map their own failures; this only guards against a fault in that mapping.
      outcome = { status: 'fail', message: errorText(error) };
    }
    const step: SelfTestStep = {
      id,
      label: STEP_LABELS[id],
      ...outcome,
      durationMs: Math.round(deps.clock() - t),
    };
    steps.push(step);
    return step;
  };
  const skip = (...ids: SelfTestStepId[]) => {
    for (const id of ids) steps.push({ id, label: STEP_LABELS[id], status: 'skipped' });
  };

  const auth = await timed('auth', async () =>
    !args.user || !args.accessToken
      ? { status: 'fail', message: 'Not signed in. Sign back in to continue.', fixCode: 'SIGN_IN_REQUIRED' }
      : { status: 'ok' },
  );
  if (auth.status === 'fail') return finish();

  await timed('sidecar', async () => {
    try {
      const answer = await deps.getSidecarHealth();
      if (answer && typeof answer === 'object' && (answer as { running?: unknown }).running === true)
        return { status: 'ok' };
      return {
        status: 'warn',
        message: 'Sidecar not running. Sync can still proceed — only AI features need it.',
      };
    } catch (error) {
      if (error instanceof Error && error.message.includes('not allowed'))
        return { status: 'warn', message: 'Sidecar status unknown (older app build).' };
      return { status: 'warn', message: 'Sidecar not responding.' };
    }
  });

  const extension = await timed('extension', async () => {
    try {
      const status = await deps.getExtensionStatus();
      if (status?.connected === true) return { status: 'ok' };
      return {
        status: 'fail',
        message:
          "The Tressival Chrome extension isn't connected to the app. It may be disabled, uninstalled, or unloaded.",
        fixCode: 'EXTENSION_DISCONNECTED',
      };
    } catch (error) {
      if (isContractViolation(error)) return { status: 'warn' };
      return {
        status: 'fail',
        message: error instanceof Error ? error.message : 'Extension probe failed.',
        fixCode: 'EXTENSION_DISCONNECTED',
      };
    }
  });
  if (extension.status === 'fail') {
    skip('fb_session', 'backend');
    return finish();
  }

  const fb = await timed('fb_session', async () => {
    try {
      const answer = await deps.checkFbSession();
      if (!answer.connected)
        return {
          status: 'fail',
          message:
            answer.error ||
            "Couldn't reach Facebook through the extension. The extension may be wedged or have lost its session.",
          fixCode: 'EXTENSION_DISCONNECTED',
        };
      if (!answer.loggedIn) {
        if (answer.error?.includes('FB_PERMISSION_MISSING'))
          return {
            status: 'fail',
            message: `The Tressival extension doesn't have permission to read ${FACEBOOK_DOMAIN} — your Facebook session can't be checked.`,
            fixCode: 'FB_PERMISSION_MISSING',
          };
        return {
          status: 'fail',
          message: 'No Facebook session was found in this Chrome profile.',
          fixCode: 'FB_NOT_LOGGED_IN',
        };
      }
      return { status: 'ok' };
    } catch (error) {
      if (isContractViolation(error)) return { status: 'warn' };
      const text = error instanceof Error ? error.message : String(error);
      if (text.includes('FB_PERMISSION_MISSING'))
        return {
          status: 'fail',
          message: `Extension doesn't have permission to read ${FACEBOOK_DOMAIN}.`,
          fixCode: 'FB_PERMISSION_MISSING',
        };
      if (text.includes('FB_NOT_LOGGED_IN'))
        return {
          status: 'fail',
          message: 'Not logged into Facebook in this Chrome profile.',
          fixCode: 'FB_NOT_LOGGED_IN',
        };
      return { status: 'fail', message: text, fixCode: 'EXTENSION_DISCONNECTED' };
    }
  });
  if (fb.status === 'fail') {
    skip('backend');
    return finish();
  }

  await timed('backend', () => probeBackend(deps));
  return finish();
}

let impl: SelfTest | null = null;

/** Tests and screens' previews put another self-test in place; null restores the real one. */
export function installSelfTest(next: SelfTest | null): void {
  impl = next;
}

export const self_test: SelfTest = (args) => (impl ? impl(args) : runSelfTest(args));
