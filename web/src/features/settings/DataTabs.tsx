import { useEffect, useRef, useState, type ReactNode } from 'react';

import { useAuth } from '../../shared/auth/AuthProvider';
import { productSiteUrl, supportMailbox } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { confirmDialog } from '../../shared/ipc/plugins';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { useCampaignStore } from '../../shared/campaigns/campaignStore';
import { saveFile } from '../../shared/lib/download';
import { useListingsStore } from '../../shared/stores/listingsStore';
import { DOM_SIGNALS, STORED_KEYS, dispatchSignal } from '../../shared/stores/storedKeys';
import { useToast } from '../../shared/ui/Toast';
import { DiagnosticsModal } from './DiagnosticsModal';
import { TrustedExtensions } from './TrustedExtensions';
import {
  clearCampaigns,
  COMPLIANCE_DEFAULTS,
  countEntries,
  exportSettings,
  importSettings,
  POSTING_DEFAULTS,
  referralLink,
  removeAllAppKeys,
  removeKeys,
  REPAIR_KEYS,
  writeRecord,
} from './settingsData';

export const COPY_FLASH_MS = 2_000;
export const UPDATE_CHECK_GIVE_UP_MS = 9_000;
export const UPDATE_RESULT_SHOWN_MS = 6_000;

function Row({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="settings-section">
      <h3>{title}</h3>
      {children}
    </section>
  );
}

export function AccountTab() {
  const { user } = useAuth();
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );
  const link = referralLink(productSiteUrl, user?.id);
  return (
    <>
      <Row title="Email">
        <div>{user?.email || '—'}</div>
      </Row>
      <Row title="Refer & Earn">
        <div style={{ display: 'flex', gap: 8 }}>
          <input className="input" readOnly value={link} aria-label="Referral link" style={{ flex: 1 }} />
          <button
            type="button"
            className="btn-secondary"
            onClick={() =>
              void navigator.clipboard
                ?.writeText(link)
                .then(() => {
                  setCopied(true);
                  if (timer.current) clearTimeout(timer.current);
                  timer.current = setTimeout(() => setCopied(false), COPY_FLASH_MS);
                })
                .catch(() => undefined)
            }
          >
            {copied ? 'Copied!' : 'Copy'}
          </button>
        </div>
      </Row>
      <TrustedExtensions />
    </>
  );
}

function readFolder(): string | null {
  try {
    return localStorage.getItem(STORED_KEYS.photosFolder);
  } catch {
    return null;
  }
}

export function DataTab({
  onReset,
  setChildOpen,
}: {
  onReset: () => void;
  setChildOpen: (open: boolean) => void;
  onSaved: () => void;
}) {
  const { showToast } = useToast();
  const [folder, setFolder] = useState<string | null>(readFolder);
  const [history, setHistory] = useState(() => countEntries(STORED_KEYS.postingHistory));
  const [scheduled, setScheduled] = useState(() => countEntries(STORED_KEYS.scheduledPosts));
  const [diagnostics, setDiagnostics] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const resetSettings = () => {
    writeRecord(STORED_KEYS.settingsPosting, POSTING_DEFAULTS);
    writeRecord(STORED_KEYS.settingsCompliance, COMPLIANCE_DEFAULTS);
    dispatchSignal(DOM_SIGNALS.complianceUpdated, COMPLIANCE_DEFAULTS);
    try {
      localStorage.setItem(STORED_KEYS.settingsAutorenew, 'false');
    } catch {
      // Ignored, like every storage error here.
    }
    removeKeys([STORED_KEYS.photosFolder]);
    setFolder(null);
    onReset();
  };

  const exportNow = () => {
    const blob = new Blob([JSON.stringify(exportSettings(), null, 2)], { type: 'application/json' });
    void saveFile(blob, 'tressival-settings.json', showToast);
  };

  const importFile = async (file: File | undefined) => {
    if (!file) return;
    try {
      const outcome = importSettings(await file.text());
      if (outcome.ok)
        showToast('Settings imported successfully. Restart the app to apply changes.', 'success');
      else showToast('Failed to import settings: invalid JSON file.', 'error');
    } catch {
      showToast('Failed to import settings: invalid JSON file.', 'error');
    } finally {
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  const ask = async (message: string, title: string) => {
    try {
      return await confirmDialog(message, { title, kind: 'warning' });
    } catch (error) {
      console.error('[SettingsModal] confirm dialog failed:', error);
      return false;
    }
  };

  const repair = async () => {
    const yes = await ask(
      'This clears cached listings + posting service state, then restarts the app interface. Your account, settings, scheduled posts, and posting history are NOT touched.',
      'Repair App',
    );
    if (!yes) return;
    removeKeys(REPAIR_KEYS);
    useListingsStore.getState().clearAll();
    window.location.reload();
  };

  const clearAll = async () => {
    const yes = await ask(
      'This will clear ALL app data: listings, posting history, scheduled posts, saved runs, filters, and settings. Your account will NOT be deleted. Are you sure?',
      'Clear All App Data',
    );
    if (!yes) return;
    // The stores write their emptied records back; removing the keys last leaves none behind.
    useListingsStore.getState().clearAll();
    useCampaignStore.getState().clearAll();
    clearCampaigns();
    removeAllAppKeys();
    onReset();
    setFolder(null);
    setHistory(0);
    setScheduled(0);
    showToast('All app data cleared. Restart the app for a fresh start.', 'success');
  };

  return (
    <>
      <Row title="Default Photos Folder">
        <div className="settings-row">
          <span data-testid="photos-folder">{folder || 'Not set'}</span>
          <button
            type="button"
            className="btn-secondary"
            onClick={() =>
              void ipc_api
                .selectPhotosFolder()
                .then((path) => {
                  if (typeof path === 'string' && path !== '') {
                    try {
                      localStorage.setItem(STORED_KEYS.photosFolder, path);
                    } catch {
                      // Ignored; the folder shows for this run.
                    }
                    setFolder(path);
                  }
                })
                .catch(() => undefined)
            }
          >
            Change
          </button>
        </div>
      </Row>
      <Row title="Backup">
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <button type="button" className="btn-secondary" onClick={exportNow}>
            Export Settings
          </button>
          <label className="btn-secondary" style={{ cursor: 'pointer' }}>
            Import Settings
            <input
              ref={fileInput}
              type="file"
              accept=".json"
              hidden
              data-testid="import-settings"
              onChange={(e) => void importFile(e.target.files?.[0])}
            />
          </label>
        </div>
      </Row>
      <Row title="History">
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              removeKeys([STORED_KEYS.postingHistory]);
              setHistory(0);
            }}
          >
            Clear Posting History ({history})
          </button>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              removeKeys([STORED_KEYS.scheduledPosts]);
              setScheduled(0);
            }}
          >
            Clear Scheduled Posts ({scheduled})
          </button>
        </div>
      </Row>
      <Row title="Troubleshooting">
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              setDiagnostics(true);
              setChildOpen(true);
            }}
          >
            Run Diagnostics (check what's working)
          </button>
          <button type="button" className="btn-primary" onClick={() => void repair()}>
            Repair App (try this first)
          </button>
        </div>
      </Row>
      <section className="settings-section settings-danger">
        <h3>Reset</h3>
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
          <button type="button" className="btn-secondary" onClick={resetSettings}>
            Reset All Settings
          </button>
          <button type="button" className="btn-danger" onClick={() => void clearAll()}>
            Clear All App Data
          </button>
        </div>
      </section>
      <DiagnosticsModal
        isOpen={diagnostics}
        onClose={() => {
          setDiagnostics(false);
          setChildOpen(false);
        }}
      />
    </>
  );
}

export function FailedWorkTab({ panel }: { panel?: ReactNode }) {
  return (
    <>
      <h3 style={{ margin: 0 }}>Failed Work</h3>
      {panel ?? <p className="settings-help">Work that failed for good will be listed here.</p>}
    </>
  );
}

type UpdateState = 'idle' | 'checking' | 'uptodate' | 'found' | 'dev' | 'noauth';
const UPDATE_LABELS: Record<UpdateState, string> = {
  idle: 'Check for Updates',
  checking: 'Checking…',
  uptodate: "You're up to date ✓",
  found: 'Update ready — see the prompt',
  dev: 'Updates run in the installed app',
  noauth: 'Sign in to check for updates',
};

function useUpdateCheck(): [UpdateState, () => void] {
  const [state, setState] = useState<UpdateState>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const onResult = (e: Event) => {
      const detail = ((e as CustomEvent).detail ?? {}) as { found?: unknown; reason?: unknown };
      const next: UpdateState =
        detail.found === true
          ? 'found'
          : detail.reason === 'dev'
            ? 'dev'
            : detail.reason === 'no-auth'
              ? 'noauth'
              : 'uptodate';
      setState(next);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setState('idle'), UPDATE_RESULT_SHOWN_MS);
    };
    window.addEventListener(DOM_SIGNALS.updateCheckResult, onResult);
    return () => {
      window.removeEventListener(DOM_SIGNALS.updateCheckResult, onResult);
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);
  const check = () => {
    setState('checking');
    window.dispatchEvent(new CustomEvent(DOM_SIGNALS.checkForUpdates));
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(
      () => setState((s) => (s === 'checking' ? 'idle' : s)),
      UPDATE_CHECK_GIVE_UP_MS,
    );
  };
  return [state, check];
}

const SHORTCUTS: [string, [string, string][]][] = [
  [
    'Navigation',
    [
      ['⌘K', 'Command Palette'],
      ['1', 'Go to Live Listings'],
      ['2', 'Go to All Listings'],
      ['3', 'Go to Style Lab'],
      ['4', 'Go to Analytics'],
      ['5', 'Open Settings'],
    ],
  ],
  [
    'Actions',
    [
      ['⌘P', 'Post Now'],
      ['⌘⇧S', 'Schedule Posts'],
      ['⌘I', 'Import CSV'],
      ['⌘E', 'Export CSV'],
    ],
  ],
  [
    'Settings',
    [
      ['⌘,', 'Post Settings'],
      ['⌘D', 'Toggle Dark Mode'],
    ],
  ],
];

export function AboutTab({
  version,
  feedback,
  setChildOpen,
}: {
  version: string | null;
  feedback?: (props: { isOpen: boolean; onClose: () => void }) => ReactNode;
  setChildOpen: (open: boolean) => void;
  onSaved: () => void;
}) {
  const [update, check] = useUpdateCheck();
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const mail = (subject?: string) =>
    void ipc_api
      .openMailto(`mailto:${supportMailbox}${subject ? `?subject=${encodeURIComponent(subject)}` : ''}`)
      .catch((e: unknown) => console.warn('[SettingsModal] mail client unavailable:', e));
  const closeFeedback = () => {
    setFeedbackOpen(false);
    setChildOpen(false);
  };
  return (
    <>
      <Row title="App Version">
        <div data-testid="app-version">{version || '—'}</div>
      </Row>
      <Row title="Updates">
        <button type="button" className="link-button" style={{ justifySelf: 'start' }} onClick={check}>
          {UPDATE_LABELS[update]}
        </button>
      </Row>
      <Row title="Support">
        <button type="button" className="link-button" style={{ justifySelf: 'start' }} onClick={() => mail()}>
          {supportMailbox}
        </button>
      </Row>
      <Row title="Legal">
        {(
          [
            ['Privacy Policy', '/privacy-policy'],
            ['Terms of Service', '/terms-of-service'],
          ] as const
        ).map(([label, path]) => (
          <div key={path} className="settings-row">
            <span>{label}</span>
            <button
              type="button"
              className="btn-secondary"
              aria-label={`View ${label}`}
              onClick={() => void openInBrowser(`${productSiteUrl}${path}`)}
            >
              View
            </button>
          </div>
        ))}
      </Row>
      <Row title="macOS Installation Help">
        <p className="settings-help">
          If macOS says "Tressival was blocked" on first launch, open Privacy &amp; Security and click "Open
          Anyway" next to the message.
        </p>
        <button
          type="button"
          className="btn-secondary"
          style={{ justifySelf: 'start' }}
          onClick={() =>
            void ipc_api
              .openMacosSecuritySettings()
              .catch((e: unknown) =>
                console.info('[SettingsModal] openMacosSecuritySettings unavailable:', e),
              )
          }
        >
          Open System Settings → Privacy &amp; Security
        </button>
      </Row>
      <Row title="Send Feedback">
        <p className="settings-help">Bugs, ideas and questions go straight to the team.</p>
        <button
          type="button"
          className="btn-primary"
          style={{ justifySelf: 'start' }}
          onClick={() => {
            setFeedbackOpen(true);
            setChildOpen(true);
          }}
        >
          Send Feedback
        </button>
      </Row>
      <Row title="Email a Bug Report">
        <p className="settings-help">Prefer email? Open your mail client instead.</p>
        <button
          type="button"
          className="btn-secondary"
          style={{ justifySelf: 'start' }}
          onClick={() => mail('Bug Report')}
        >
          Email a Bug Report
        </button>
      </Row>
      <Row title="Keyboard Shortcuts">
        <table className="settings-shortcuts">
          <tbody>
            {SHORTCUTS.flatMap(([group, rows]) => [
              <tr key={group}>
                <th colSpan={2} style={{ textAlign: 'left', paddingTop: 8 }}>
                  {group}
                </th>
              </tr>,
              ...rows.map(([key, action]) => (
                <tr key={`${group}-${key}`}>
                  <td>
                    <kbd>{key}</kbd>
                  </td>
                  <td>{action}</td>
                </tr>
              )),
            ])}
          </tbody>
        </table>
      </Row>
      {feedback ? feedback({ isOpen: feedbackOpen, onClose: closeFeedback }) : null}
    </>
  );
}
