import { useEffect, useState } from 'react';

import { readStoredSession } from '../../shared/auth/storedSession';
import { APP_VERSION } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { DOM_SIGNALS, dispatchSignal } from '../../shared/stores/storedKeys';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import {
  FIRST_CHECK_MS,
  IDLE_CARD,
  nextCheckDelay,
  UpdaterController,
  type CardState,
  type UpdaterDeps,
} from './updates';

const defaultDeps: UpdaterDeps = {
  loadUpdater: () => import('./updaterModule').then((m) => m.updater),
  readToken: async () => {
    const session = await readStoredSession();
    const token = session?.access_token;
    return typeof token === 'string' && token !== '' ? token : null;
  },
  log: (action, metadata) => eventLogger.log(action, 'update', null, metadata),
  capture: (action, error, metadata) => eventLogger.captureError(action, error, metadata),
  relaunch: () => ipc_api.relaunchApp(),
  currentVersion: APP_VERSION,
};

const TEXTS: Record<Exclude<CardState['phase'], 'idle'>, { title: string; line: string }> = {
  available: { title: 'A new version is ready', line: 'It only takes a moment.' },
  downloading: { title: 'Updating…', line: 'You can keep working.' },
  installing: { title: 'Almost done…', line: 'The app will reopen on its own.' },
  error: { title: 'Update paused', line: "We'll try again automatically." },
};

export function UpdaterCard({ deps = defaultDeps }: { deps?: UpdaterDeps }) {
  const [state, setState] = useState<CardState>(IDLE_CARD);
  const [controller] = useState(() => new UpdaterController(deps, setState));

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    let alive = true;
    const schedule = (ms: number) => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => void run(false), ms);
    };
    const run = async (report: boolean) => {
      const result = await controller.check();
      if (!alive) return;
      if (report) dispatchSignal(DOM_SIGNALS.updateCheckResult, result);
      // A check refused as busy leaves the running one to set the next time.
      if (result.reason !== 'busy') schedule(nextCheckDelay());
    };
    const onAsk = (event: Event) => {
      const detail = (event as CustomEvent<{ silent?: boolean } | null>).detail;
      void run(detail?.silent !== true);
    };
    schedule(FIRST_CHECK_MS);
    window.addEventListener(DOM_SIGNALS.checkForUpdates, onAsk);
    return () => {
      alive = false;
      if (timer !== null) clearTimeout(timer);
      window.removeEventListener(DOM_SIGNALS.checkForUpdates, onAsk);
    };
  }, [controller]);

  if (state.phase === 'idle') return null;
  const text = TEXTS[state.phase];
  const line = state.phase === 'error' ? (state.error ?? text.line) : text.line;
  const busy = state.phase === 'downloading' || state.phase === 'installing';
  return (
    <div className="updater-card card" role="status" aria-live="polite" data-testid="updater-card">
      <span className="updater-icon" aria-hidden="true">
        ⬇
      </span>
      <div className="updater-body">
        <strong>{text.title}</strong>
        <p>{line}</p>
        {busy ? (
          state.progress < 0 ? (
            <div className="updater-bar indeterminate" role="progressbar" aria-label="Update progress">
              <div />
            </div>
          ) : (
            <div
              className="updater-bar"
              role="progressbar"
              aria-label="Update progress"
              aria-valuenow={state.progress}
              aria-valuemin={0}
              aria-valuemax={100}
            >
              <div style={{ width: `${state.progress}%` }} />
            </div>
          )
        ) : (
          <div className="updater-actions">
            <button type="button" className="btn-primary" onClick={() => void controller.install()}>
              {state.phase === 'error' ? 'Try again' : 'Update now'}
            </button>
            <button type="button" className="btn-secondary" onClick={() => controller.later()}>
              Later
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
