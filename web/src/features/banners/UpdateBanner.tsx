import { useEffect, useRef, useState } from 'react';

import { APP_VERSION, downloadServerUrl } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { errorText } from '../../shared/lib/errors';
import { DOM_SIGNALS, dispatchSignal, STORED_KEYS } from '../../shared/stores/storedKeys';
import { readText } from '../../shared/stores/webStorage';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { isNewerVersion } from './updates';

export const MANIFEST_POLL_MS = 3_600_000;
export const MANIFEST_TIMEOUT_MS = 8_000;
const START_FAILED_TEXT = 'Could not start the update. Try downloading manually.';

interface Manifest {
  version: string;
  notes?: string;
}

async function fetchManifest(url: string): Promise<Manifest | null> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), MANIFEST_TIMEOUT_MS);
  try {
    const response = await fetch(url, { signal: abort.signal, cache: 'no-store' });
    if (!response.ok) return null;
    const body: unknown = await response.json();
    if (!body || typeof body !== 'object') return null;
    const { version, notes } = body as { version?: unknown; notes?: unknown };
    if (typeof version !== 'string' || version.trim() === '') return null;
    // Shown after a "v" of our own, so a leading one is dropped here.
    return { version: version.trim().replace(/^v/, ''), ...(typeof notes === 'string' ? { notes } : {}) };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export function UpdateBanner({
  manifestUrl = `${downloadServerUrl}/update/latest.json`,
}: {
  manifestUrl?: string;
}) {
  const [latest, setLatest] = useState<Manifest | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [notesOpen, setNotesOpen] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const announced = useRef(new Set<string>());

  useEffect(() => {
    let alive = true;
    const poll = async () => {
      const manifest = await fetchManifest(manifestUrl);
      if (!alive || !manifest || !isNewerVersion(manifest.version, APP_VERSION)) return;
      setLatest(manifest);
      setDismissed(readText(STORED_KEYS.updateBannerDismissedVersion) === manifest.version);
      if (!announced.current.has(manifest.version)) {
        announced.current.add(manifest.version);
        eventLogger.log('update.available', 'update', null, {
          latest: manifest.version,
          current: APP_VERSION,
          has_notes: typeof manifest.notes === 'string' && manifest.notes !== '',
        });
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), MANIFEST_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [manifestUrl]);

  if (!latest || dismissed) return null;
  const version = latest.version;

  const install = async () => {
    eventLogger.log('update.install_clicked', 'update', null, { latest: version });
    setInstalling(true);
    setError(null);
    try {
      await ipc_api.installUpdate();
      eventLogger.log('update.install_started', 'update', null, { latest: version });
      // The program only acknowledges; the updater card performs the signed install.
      dispatchSignal(DOM_SIGNALS.checkForUpdates, { silent: true });
    } catch (failure) {
      const text = errorText(failure);
      setError(text !== '' ? text : START_FAILED_TEXT);
      setInstalling(false);
      eventLogger.captureError('update.install_failed', failure, { latest: version });
    }
  };

  const later = () => {
    try {
      localStorage.setItem(STORED_KEYS.updateBannerDismissedVersion, version);
    } catch {
      // Hidden for this page load only.
    }
    eventLogger.log('update.dismissed', 'update', null, { latest: version });
    setDismissed(true);
  };

  return (
    <div className="update-banner" role="status" data-testid="update-banner">
      <div className="update-banner-line">
        <span aria-hidden="true">⬇</span>
        <span>
          <strong>Update available — v{version}.</strong>{' '}
          {error ? `Auto-install hit an error: ${error}` : 'Click Update now to install and restart.'}
        </span>
        {latest.notes ? (
          <button type="button" className="update-notes-toggle" onClick={() => setNotesOpen((o) => !o)}>
            {notesOpen ? "Hide what's new" : "What's new"}
          </button>
        ) : null}
        <span className="header-spacer" />
        <button
          type="button"
          className="update-now"
          disabled={installing}
          style={installing ? { cursor: 'wait' } : undefined}
          onClick={() => void install()}
        >
          {installing ? 'Installing…' : 'Update now'}
        </button>
        <button type="button" className="update-later" title="Hide until next version" onClick={later}>
          Later
        </button>
      </div>
      {latest.notes && notesOpen ? <pre className="update-notes">{latest.notes}</pre> : null}
    </div>
  );
}
