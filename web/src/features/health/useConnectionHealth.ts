// Probes the four things the product depends on, each on its own loop.
import { useEffect, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { getBackendProjectUrl } from '../../shared/config/settings';
import { ipc_api, type BackendConfigAnswer, type ExtensionStatus } from '../../shared/ipc/api';
import { errorText } from '../../shared/lib/errors';
import type { ConnectionHealth, DependencyKey, HealthProbe, HealthStatus } from './healthText';

export const EXTENSION_PROBE_MS = 15_000;
export const SUPABASE_PROBE_MS = 60_000;
export const FB_PROBE_MS = 60_000;
export const SUPABASE_PROBE_TIMEOUT_MS = 5_000;
export const SUPABASE_HEALTH_PATH = '/auth/v1/health';

export interface HealthDeps {
  getExtensionStatus: () => Promise<ExtensionStatus>;
  getConfig: () => Promise<BackendConfigAnswer>;
  checkFbSession: () => Promise<{ connected: boolean; loggedIn: boolean; error?: string | null }>;
  fetch: (url: string, init: RequestInit) => Promise<{ status: number }>;
  projectUrl: () => string;
  now: () => number;
}

const defaultDeps: HealthDeps = {
  getExtensionStatus: () => ipc_api.getExtensionStatus(),
  getConfig: () => ipc_api.getConfig(),
  checkFbSession: () => ipc_api.checkFbSession(),
  fetch: (url, init) => fetch(url, init),
  projectUrl: getBackendProjectUrl,
  now: () => Date.now(),
};

const INITIAL: ConnectionHealth = {
  auth: { status: 'unknown' },
  extension: { status: 'unknown' },
  supabase: { status: 'unknown' },
  fb: { status: 'unknown' },
};

function isReachable(status: number): boolean {
  return status === 200 || status === 401 || status === 403 || status === 404;
}

export function useConnectionHealth(deps: HealthDeps = defaultDeps): ConnectionHealth {
  const { user } = useAuth();
  const [health, setHealth] = useState<ConnectionHealth>(INITIAL);
  const depsRef = useRef(deps);
  // The fb loop reads the extension's latest status without restarting.
  const extensionStatus = useRef<HealthStatus>('unknown');

  useEffect(() => {
    let alive = true;
    const d = depsRef.current;
    const set = (key: DependencyKey, status: HealthStatus, error?: string) => {
      if (!alive) return;
      if (key === 'extension') extensionStatus.current = status;
      const now = d.now();
      setHealth((h) => {
        const next: HealthProbe = { status, lastCheckedAt: now };
        const lastOkAt = status === 'ok' ? now : h[key].lastOkAt;
        if (lastOkAt !== undefined) next.lastOkAt = lastOkAt;
        if (error !== undefined) next.error = error;
        return { ...h, [key]: next };
      });
    };

    const probeExtension = async () => {
      try {
        const s = await d.getExtensionStatus();
        if (s?.connected === true) set('extension', 'ok');
        else set('extension', 'down', 'Extension not connected');
      } catch (error) {
        set('extension', 'down', errorText(error));
      }
    };

    let anonKey: string | null = null;
    let projectUrl = '';
    const loadKey = async () => {
      try {
        const config = await d.getConfig();
        if (typeof config?.supabaseAnonKey === 'string' && config.supabaseAnonKey !== '')
          anonKey = config.supabaseAnonKey;
        if (typeof config?.supabaseUrl === 'string')
          projectUrl = config.supabaseUrl.trim().replace(/\/+$/, '');
      } catch {
        // Tried again before the next probe.
      }
    };
    const keyLoaded = loadKey();
    const probeSupabase = async () => {
      await keyLoaded;
      if (!anonKey) await loadKey();
      if (!anonKey) {
        set('supabase', 'unknown', 'anon key not loaded');
        return;
      }
      // Without an address the request would go to the page's own origin and prove nothing.
      const base = projectUrl || d.projectUrl();
      if (!base) {
        set('supabase', 'unknown', 'backend address not loaded');
        return;
      }
      const controller = new AbortController();
      const timer = setTimeout(() => controller.abort(), SUPABASE_PROBE_TIMEOUT_MS);
      try {
        const response = await d.fetch(`${base}${SUPABASE_HEALTH_PATH}`, {
          method: 'GET',
          headers: { apikey: anonKey },
          signal: controller.signal,
        });
        if (isReachable(response.status)) set('supabase', 'ok');
        else set('supabase', 'warn', `HTTP ${response.status}`);
      } catch (error) {
        set('supabase', 'down', errorText(error));
      } finally {
        clearTimeout(timer);
      }
    };

    const probeFb = async () => {
      if (extensionStatus.current !== 'ok') {
        set('fb', 'unknown', 'Extension required to probe FB');
        return;
      }
      try {
        const s = await d.checkFbSession();
        if (s.loggedIn) set('fb', 'ok');
        else if (s.connected) set('fb', 'warn', 'Connected, not logged in');
        else set('fb', 'down', s.error || 'FB session not detected');
      } catch (error) {
        set('fb', 'down', errorText(error));
      }
    };

    // The first Facebook probe waits for the first extension answer, so it is not always grey.
    void probeExtension().then(() => probeFb());
    void probeSupabase();
    const timers = [
      setInterval(() => void probeExtension(), EXTENSION_PROBE_MS),
      setInterval(() => void probeSupabase(), SUPABASE_PROBE_MS),
      setInterval(() => void probeFb(), FB_PROBE_MS),
    ];
    return () => {
      alive = false;
      for (const t of timers) clearInterval(t);
    };
  }, []);

  useEffect(() => {
    const now = depsRef.current.now();
    setHealth((h) => ({
      ...h,
      auth: user
        ? { status: 'ok', lastCheckedAt: now, lastOkAt: now }
        : {
            status: 'down',
            lastCheckedAt: now,
            error: 'Not signed in',
            ...(h.auth.lastOkAt !== undefined ? { lastOkAt: h.auth.lastOkAt } : {}),
          },
    }));
  }, [user]);

  return health;
}
