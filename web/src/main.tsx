import '@fontsource-variable/inter/wght.css';
import './app/styles.css';
// Module-level start-up work (the listings store drops an oversized cache) runs on import.
import './shared/stores/listingsStore';

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { AppRoot } from './app/AppRoot';
import { installHiddenPause, installSharedBeat, installUncaughtErrorCapture } from './app/boot';
import { beginLaterStart, firstScreenUp } from './app/laterStart';
import { readWithin, signedOutStartPath, STORED_SESSION_WAIT_MS } from './app/signedOutStart';
import { createSessionController } from './shared/auth/AuthProvider';
import type { SessionController } from './shared/auth/sessionController';
import { startStoredSessionRead } from './shared/auth/storedSession';
import { initReliability, reportError } from './shared/telemetry/reliability';
import { initTracing } from './shared/telemetry/tracing';

// Before anything else: the first screen waits for the stored session.
const storedSession = startStoredSessionRead();
initTracing();
initReliability();
installUncaughtErrorCapture();
installHiddenPause();
installSharedBeat();
// The start-up work that the first screen does not need runs once that screen is up.
beginLaterStart(firstScreenUp(storedSession));

// Without a stored session the first render is the signed-out screen itself, at its own address.
let session: SessionController | undefined;
if ((await readWithin(storedSession, STORED_SESSION_WAIT_MS)) === null) {
  const path = signedOutStartPath(window.location.pathname);
  if (path !== window.location.pathname) window.history.replaceState(null, '', path);
  session = createSessionController({ knownSignedOut: true });
}

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement, {
    onUncaughtError: (error, info) =>
      reportError(error, { kind: 'uncaught', componentStack: info.componentStack }),
    onCaughtError: (error, info) =>
      reportError(error, { kind: 'caught', componentStack: info.componentStack }),
    onRecoverableError: (error, info) =>
      reportError(error, { kind: 'recoverable', componentStack: info.componentStack }),
  }).render(
    <StrictMode>
      <AppRoot session={session} />
    </StrictMode>,
  );
}
