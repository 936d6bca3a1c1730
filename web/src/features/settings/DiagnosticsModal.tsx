import { useCallback, useEffect, useRef, useState } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { getBackendProjectUrl } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { copyText } from '../../shared/lib/clipboard';
import { Modal } from '../../shared/ui/Modal';
import { checkMark, diagnosticsReport, runDiagnostics, type CheckResult } from './diagnostics';

export const REPORT_COPIED_MS = 2_000;

export function DiagnosticsModal({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const { accessToken } = useAuth();
  const [results, setResults] = useState<CheckResult[] | null>(null);
  const [running, setRunning] = useState(false);
  const [copied, setCopied] = useState(false);
  const run = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tokenRef = useRef(accessToken);
  tokenRef.current = accessToken;

  const start = useCallback(() => {
    const id = ++run.current;
    setRunning(true);
    setResults(null);
    void runDiagnostics({
      getConfig: () => ipc_api.getConfig(),
      getExtensionStatus: () => ipc_api.getExtensionStatus(),
      fetch: (input, init) => fetch(input, init),
      accessToken: tokenRef.current,
      defaultSupabaseUrl: getBackendProjectUrl(),
    }).then((r) => {
      if (run.current !== id) return;
      setResults(r);
      setRunning(false);
    });
  }, []);

  useEffect(() => {
    if (isOpen) start();
  }, [isOpen, start]);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const counts = { pass: 0, warn: 0, fail: 0 };
  for (const r of results ?? []) counts[r.status]++;

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="App Diagnostics"
      size="md"
      footer={
        <>
          <button type="button" className="btn-secondary" disabled={running} onClick={start}>
            Re-run
          </button>
          <button
            type="button"
            className="btn-primary"
            disabled={!results}
            onClick={() => {
              if (!results) return;
              // "Copied" only when the copy went through.
              void copyText(diagnosticsReport(results, new Date())).then(
                () => {
                  setCopied(true);
                  if (timer.current) clearTimeout(timer.current);
                  timer.current = setTimeout(() => setCopied(false), REPORT_COPIED_MS);
                },
                () => {},
              );
            }}
          >
            {copied ? '✓ Copied' : 'Copy report for support'}
          </button>
        </>
      }
    >
      <p style={{ marginTop: 0 }}>
        Checks each piece of the app to figure out what's working and what isn't. If something's red, the
        suggestion below tells you what to try.
      </p>
      {running || !results ? (
        <p>
          <span className="spinner" aria-hidden /> Running checks…
        </p>
      ) : (
        <>
          <p data-testid="diag-totals" style={{ display: 'flex', gap: 12 }}>
            <span className="diag-pass">{counts.pass} passing</span>
            {counts.warn > 0 ? <span className="diag-warn">{counts.warn} warning(s)</span> : null}
            {counts.fail > 0 ? <span className="diag-fail">{counts.fail} failing</span> : null}
          </p>
          <div>
            {results.map((r) => (
              <div key={r.id} className="diag-row" data-check={r.id} data-status={r.status}>
                <span className={`diag-${r.status}`}>{checkMark(r.status)}</span>
                <div>
                  <div>
                    <strong>{r.name}</strong>
                    {r.latencyMs > 0 ? <span className="settings-help"> {r.latencyMs}ms</span> : null}
                  </div>
                  <div>{r.message}</div>
                  {r.status !== 'pass' && r.suggestion ? (
                    <div className="settings-help">→ {r.suggestion}</div>
                  ) : null}
                </div>
              </div>
            ))}
          </div>
        </>
      )}
    </Modal>
  );
}
