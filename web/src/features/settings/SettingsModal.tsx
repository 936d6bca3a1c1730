import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { ipc_api, type BackendConfigAnswer } from '../../shared/ipc/api';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { CloseIcon } from '../../shared/ui/icons';
import { AboutTab, AccountTab, DataTab, FailedWorkTab } from './DataTabs';
import { CalendarTab } from './CalendarTab';
import { AppearanceTab, AutoRenewTab, CampaignsTab, PostingTab } from './GeneralTabs';
import { ProfileTab } from './ProfileTab';
import {
  COMPLIANCE_DEFAULTS,
  DEFAULT_TAB,
  POSTING_DEFAULTS,
  readRecord,
  tabFor,
  TABS,
  writeRecord,
  type ComplianceForm,
  type PostingSettings,
  type TabId,
} from './settingsData';
import './settings.css';
import { useSavedFlash } from './useSavedFlash';

export const SAVED_FLASH_MS = 2_000;

export interface SettingsSlots {
  /** The failed-work panel, supplied by the page frame. */
  failedWork?: ReactNode;
  /** The feedback dialog, drawn above the settings dialog while open. */
  feedback?: (props: { isOpen: boolean; onClose: () => void }) => ReactNode;
}

function readAutoRenew(): boolean {
  try {
    return localStorage.getItem(STORED_KEYS.settingsAutorenew) === 'true';
  } catch {
    return false;
  }
}

export function SettingsModal({
  isOpen,
  onClose,
  initialTab,
  slots = {},
}: {
  isOpen: boolean;
  onClose: () => void;
  initialTab?: string;
  slots?: SettingsSlots;
}) {
  const { user } = useAuth();
  const [tab, setTab] = useState<TabId>(DEFAULT_TAB);
  const [saved, flashSaved] = useSavedFlash(SAVED_FLASH_MS);
  const [posting, setPosting] = useState<PostingSettings>(() =>
    readRecord(STORED_KEYS.settingsPosting, POSTING_DEFAULTS),
  );
  const [compliance, setCompliance] = useState<ComplianceForm>(() =>
    readRecord(STORED_KEYS.settingsCompliance, COMPLIANCE_DEFAULTS),
  );
  const [autoRenew, setAutoRenewState] = useState(readAutoRenew);
  const [config, setConfig] = useState<BackendConfigAnswer>({});
  const [version, setVersion] = useState<string | null>(null);
  const [childOpen, setChildOpen] = useState(false);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  // The tab chosen stays until the dialog is opened again with another tab.
  useEffect(() => {
    if (!isOpen) return;
    const requested = tabFor(initialTab);
    if (requested) setTab(requested);
  }, [isOpen, initialTab]);

  const savePosting = useCallback(
    (next: PostingSettings) => {
      setPosting(next);
      writeRecord(STORED_KEYS.settingsPosting, next);
      flashSaved();
    },
    [flashSaved],
  );
  const saveCompliance = useCallback(
    (next: ComplianceForm) => {
      setCompliance(next);
      writeRecord(STORED_KEYS.settingsCompliance, next);
      window.dispatchEvent(new CustomEvent('tq-compliance-updated', { detail: next }));
      flashSaved();
    },
    [flashSaved],
  );
  const saveAutoRenew = useCallback(
    (on: boolean) => {
      setAutoRenewState(on);
      try {
        localStorage.setItem(STORED_KEYS.settingsAutorenew, on ? 'true' : 'false');
      } catch {
        // Shown as set; the next start reads what storage kept.
      }
      flashSaved();
    },
    [flashSaved],
  );

  useEffect(() => {
    if (!isOpen) return;
    const stored = readRecord(STORED_KEYS.settingsCompliance, COMPLIANCE_DEFAULTS);
    setPosting(readRecord(STORED_KEYS.settingsPosting, POSTING_DEFAULTS));
    setAutoRenewState(readAutoRenew());
    const metadata = (user?.user_metadata ?? null) as { license_state?: unknown } | null;
    const licenseState = typeof metadata?.license_state === 'string' ? metadata.license_state.trim() : '';
    if (stored.state === 'Arizona' && licenseState && licenseState !== 'Arizona') {
      const next = { ...stored, state: licenseState };
      setCompliance(next);
      writeRecord(STORED_KEYS.settingsCompliance, next);
      window.dispatchEvent(new CustomEvent('tq-compliance-updated', { detail: next }));
    } else {
      setCompliance(stored);
    }
    let live = true;
    ipc_api
      .getAppInfo()
      .then((info) => live && setVersion(typeof info?.version === 'string' ? info.version : null))
      .catch(() => undefined);
    ipc_api
      .getConfig()
      .then((c) => live && setConfig(c ?? {}))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [isOpen, user]);

  useEffect(() => {
    if (!isOpen) return;
    const previous = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !childOpen) onCloseRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.body.style.overflow = previous;
    };
  }, [isOpen, childOpen]);

  if (!isOpen) return null;

  const label = TABS.find((t) => t.id === tab)?.label ?? '';
  const shared = { onSaved: flashSaved, setChildOpen };

  return createPortal(
    <div
      className="modal-backdrop"
      data-testid="settings-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="settings-card" role="dialog" aria-modal="true" aria-label="Settings">
        <nav className="settings-tabs" role="tablist" aria-label="Settings sections">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={t.id === tab}
              data-tab={t.id}
              onClick={() => setTab(t.id)}
            >
              {t.label}
            </button>
          ))}
        </nav>
        <div className="settings-main">
          <div className="settings-header">
            <h2>{label}</h2>
            {saved ? <span className="settings-saved">✓ Saved</span> : null}
            <span style={{ flex: 1 }} />
            <button type="button" className="modal-close" aria-label="Close" onClick={onClose}>
              <CloseIcon />
            </button>
          </div>
          <div className="settings-content" role="tabpanel" data-testid={`settings-tab-${tab}`}>
            {tab === 'profile' ? (
              <ProfileTab {...shared} config={config} compliance={compliance} onCompliance={saveCompliance} />
            ) : null}
            {tab === 'calendar' ? <CalendarTab config={config} /> : null}
            {tab === 'posting' ? <PostingTab posting={posting} onPosting={savePosting} /> : null}
            {tab === 'autorenew' ? <AutoRenewTab enabled={autoRenew} onChange={saveAutoRenew} /> : null}
            {tab === 'campaigns' ? <CampaignsTab onSaved={flashSaved} /> : null}
            {tab === 'appearance' ? <AppearanceTab onSaved={flashSaved} /> : null}
            {tab === 'account' ? <AccountTab /> : null}
            {tab === 'data' ? (
              <DataTab
                {...shared}
                onReset={() => {
                  setPosting(structuredClone(POSTING_DEFAULTS));
                  setCompliance(structuredClone(COMPLIANCE_DEFAULTS));
                  setAutoRenewState(false);
                }}
              />
            ) : null}
            {tab === 'failed_work' ? <FailedWorkTab panel={slots.failedWork} /> : null}
            {tab === 'about' ? <AboutTab {...shared} version={version} feedback={slots.feedback} /> : null}
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}
