import { useEffect, useState } from 'react';

import { ipc_api } from '../../shared/ipc/api';
import { errorText } from '../../shared/lib/errors';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { readText } from '../../shared/stores/webStorage';
import { formatBytes } from './updates';

interface DownloadProgress {
  status?: string;
  percent?: number;
  downloadedBytes?: number;
  totalBytes?: number;
}

/** Shown on the pages that generate text; stays mounted elsewhere so a download keeps its state. */
export function AiModelBanner({ visible }: { visible: boolean }) {
  const [status, setStatus] = useState('checking');
  const [progress, setProgress] = useState<DownloadProgress | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState(() => readText(STORED_KEYS.aiBannerDismissed) === 'true');

  useEffect(() => {
    let alive = true;
    ipc_api
      .getAiStatus()
      .then((answer) => {
        const value = (answer as { modelStatus?: unknown } | null)?.modelStatus;
        if (alive) setStatus(typeof value === 'string' ? value : 'not_downloaded');
      })
      .catch(() => {
        if (alive) setStatus('not_downloaded');
      });
    let unlisten: (() => void) | null = null;
    ipc_api
      .onAiDownloadProgress((payload) => {
        if (!payload || typeof payload !== 'object') return;
        const event = payload as DownloadProgress;
        setProgress(event);
        if (event.status === 'ready' || event.status === 'complete') {
          setStatus('ready');
          setDownloading(false);
        }
      })
      .then((u) => (alive ? (unlisten = u) : u()))
      .catch(() => {
        // No shell, no progress.
      });
    return () => {
      alive = false;
      unlisten?.();
    };
  }, []);

  if (!visible || dismissed || status === 'ready' || status === 'checking') return null;

  const download = async () => {
    setDownloading(true);
    setError(null);
    try {
      await ipc_api.downloadAiModel();
    } catch (failure) {
      setError(errorText(failure));
      setDownloading(false);
    }
  };

  const later = () => {
    try {
      localStorage.setItem(STORED_KEYS.aiBannerDismissed, 'true');
    } catch {
      // Hidden for this page load only.
    }
    setDismissed(true);
  };

  const percent = typeof progress?.percent === 'number' ? Math.round(progress.percent) : 0;
  return (
    <div className="ai-model-banner" role="status" data-testid="ai-model-banner">
      <span aria-hidden="true">🧠</span>
      {downloading && progress ? (
        <div className="ai-model-progress">
          <span>Downloading AI Model... {percent}%</span>
          <div
            className="ai-model-bar"
            role="progressbar"
            aria-valuenow={percent}
            aria-valuemin={0}
            aria-valuemax={100}
          >
            <div style={{ width: `${percent}%` }} />
          </div>
          <span>
            {formatBytes(progress.downloadedBytes ?? 0)} / {formatBytes(progress.totalBytes ?? 0)}
          </span>
        </div>
      ) : error !== null ? (
        <span>Download failed: {error}</span>
      ) : (
        <span>
          <strong>Download AI Model </strong>— Required for AI-generated descriptions, neighborhood info, and
          buyer agreements. (986 MB, one-time download)
        </span>
      )}
      {downloading ? null : (
        <div className="ai-model-actions">
          <button type="button" onClick={() => void download()}>
            {error !== null ? 'Retry' : 'Download Now'}
          </button>
          <button type="button" onClick={later}>
            Later
          </button>
        </div>
      )}
    </div>
  );
}
