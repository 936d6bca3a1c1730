import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { NavLink, useLocation, useNavigate } from 'react-router-dom';

import { AiModelBanner } from '../../features/banners/AiModelBanner';
import { PostingBanner } from '../../features/banners/PostingBanner';
import { UpdateBanner } from '../../features/banners/UpdateBanner';
import { UpdaterCard } from '../../features/banners/UpdaterCard';
import { CommandPalette } from '../../features/palette/CommandPalette';
import { useAuth } from '../../shared/auth/AuthProvider';
import { APP_VERSION, productSiteUrl, supportMailbox } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { subscribeEvent } from '../../shared/ipc/events';
import type { Unlisten } from '../../shared/ipc/shell';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { readAgentProfile } from '../../shared/profile/agentProfile';
import { DOM_SIGNALS, dispatchSignal } from '../../shared/stores/storedKeys';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { Wordmark } from '../../shared/ui/Wordmark';
import { SelfTestRunner } from '../../features/health/SelfTestRunner';
import { StatusDot } from '../../features/health/StatusDot';
import { PlaceholderDialog } from '../dialogs';
import { applyTheme, storedDarkMode } from './theme';

export const EXTENSION_PROBE_MS = 15_000;
export const CONNECTED_NOTICE_MS = 3_000;
const AI_PAGES = ['/posting', '/style-lab', '/schedule'];

interface NavEntry {
  path: string;
  label: string;
  icon: string;
  comingSoon?: boolean;
  end?: boolean;
}

const NAV: readonly NavEntry[] = [
  { path: '/', label: 'Map', icon: '⌖', end: true },
  { path: '/listings', label: 'Listings', icon: '▤' },
  { path: '/open-houses', label: 'Open Houses', icon: '⌂', comingSoon: true },
  { path: '/campaigns', label: 'Campaigns', icon: '⚑', comingSoon: true },
  { path: '/activity', label: 'Activity', icon: '∿' },
  { path: '/style-lab', label: 'Style Lab', icon: '✎' },
  { path: '/request-permission', label: 'Cross-Brokerage', icon: '⇄', comingSoon: true },
];
const ADMIN_ENTRY: NavEntry = { path: '/admin', label: 'Control Center', icon: '◈' };

export interface DialogSlotProps {
  isOpen: boolean;
  onClose: () => void;
}

export interface LayoutProps {
  children: ReactNode;
  onOpenSettings?: () => void;
  onOpenScheduled: () => void;
  onOpenHistory: () => void;
  onOpenSyncFB: () => void;
  /** Slots for the pieces of other screens; each has a stand-in until it is built. */
  selfTestRunner?: ReactNode;
  statusDot?: ReactNode;
  renderFeedback?: (props: DialogSlotProps) => ReactNode;
  renderAttestation?: (props: DialogSlotProps & { currentBrokerage: string | null }) => ReactNode;
}

/** Subscribes to program events for the component's lifetime. */
function useProgramEvent(event: string, handler: () => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => {
    let unlisten: Unlisten | null = null;
    let gone = false;
    subscribeEvent(event, () => ref.current())
      .then((u) => {
        if (gone) u();
        else unlisten = u;
      })
      .catch(() => {
        // Without a shell there are no program events to follow.
      });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event]);
}

/** Probes the extension at mount and every 15 s; a fresh connection raises the notice. */
function useExtensionProbe(): { connected: boolean; firstProbePending: boolean; noticeVisible: boolean } {
  const [connected, setConnected] = useState(false);
  const [firstProbePending, setFirstProbePending] = useState(true);
  const [noticeVisible, setNoticeVisible] = useState(false);
  useEffect(() => {
    let alive = true;
    let wasConnected = false;
    let noticeTimer: ReturnType<typeof setTimeout> | null = null;
    const probe = async () => {
      let now: boolean;
      try {
        now = (await ipc_api.getExtensionStatus())?.connected === true;
      } catch {
        now = false;
      }
      if (!alive) return;
      setConnected(now);
      setFirstProbePending(false);
      if (now && !wasConnected) {
        setNoticeVisible(true);
        if (noticeTimer !== null) clearTimeout(noticeTimer);
        noticeTimer = setTimeout(() => setNoticeVisible(false), CONNECTED_NOTICE_MS);
      }
      wasConnected = now;
    };
    void probe();
    const timer = setInterval(() => void probe(), EXTENSION_PROBE_MS);
    return () => {
      alive = false;
      clearInterval(timer);
      if (noticeTimer !== null) clearTimeout(noticeTimer);
    };
  }, []);
  return { connected, firstProbePending, noticeVisible };
}

interface HelpMenuProps {
  onFeedback: () => void;
  onAttestation: () => void;
}

function HelpMenu({ onFeedback, onAttestation }: HelpMenuProps) {
  const [open, setOpen] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!boxRef.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  const choose = (fn: () => void) => () => {
    setOpen(false);
    fn();
  };
  const items: [string, () => void][] = [
    ['Setup Guide', () => dispatchSignal(DOM_SIGNALS.openOnboarding)],
    ['Documentation & FAQ', () => void openInBrowser(`${productSiteUrl}/faq.html`)],
    ['Email Support', () => void openInBrowser(`mailto:${supportMailbox}`)],
    ['Send Feedback', onFeedback],
    ['Brokerage Permissions', onAttestation],
    [`What's new in v${APP_VERSION}`, () => dispatchSignal(DOM_SIGNALS.openWhatsNew)],
  ];
  return (
    <div className="help-box" ref={boxRef}>
      <button
        type="button"
        className="icon-button"
        title="Help"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        ?
      </button>
      {open ? (
        <div className="help-menu card" role="menu">
          {items.map(([label, fn]) => (
            <button key={label} type="button" role="menuitem" className="help-item" onClick={choose(fn)}>
              {label}
            </button>
          ))}
          <hr />
          <span className="help-version">Version {APP_VERSION}</span>
        </div>
      ) : null}
    </div>
  );
}

function currentBrokerage(): string | null {
  const brokerage = readAgentProfile().brokerage?.trim();
  return brokerage ? brokerage : null;
}

export function Layout({
  children,
  onOpenSettings,
  onOpenScheduled,
  onOpenHistory,
  onOpenSyncFB,
  selfTestRunner = <SelfTestRunner />,
  statusDot = <StatusDot />,
  renderFeedback,
  renderAttestation,
}: LayoutProps) {
  const { user, logout, isAdmin } = useAuth();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [dark, setDark] = useState(storedDarkMode);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [attestationOpen, setAttestationOpen] = useState(false);
  const { connected, firstProbePending, noticeVisible } = useExtensionProbe();

  useEffect(() => {
    document.documentElement.classList.toggle('dark', dark);
  }, [dark]);

  const toggleTheme = useCallback(
    () =>
      setDark((d) => {
        applyTheme(!d);
        return !d;
      }),
    [],
  );
  const openSettings = () => (onOpenSettings ? onOpenSettings() : navigate('/settings'));

  useProgramEvent('toggle-dark-mode', toggleTheme);
  useProgramEvent('reload-page', () => window.location.reload());
  useProgramEvent('open-command-palette', () => setPaletteOpen(true));
  useProgramEvent('open-settings', openSettings);

  useEffect(() => {
    const open = () => setAttestationOpen(true);
    window.addEventListener(DOM_SIGNALS.openBrokerageAttestation, open);
    return () => window.removeEventListener(DOM_SIGNALS.openBrokerageAttestation, open);
  }, []);

  useEffect(() => {
    eventLogger.log('page.viewed', 'page', pathname);
  }, [pathname]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      if (event.key === 'k') {
        event.preventDefault();
        setPaletteOpen((o) => !o);
      } else if (event.key === 'r') {
        event.preventDefault();
        window.location.reload();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const nav = isAdmin ? [...NAV, ADMIN_ENTRY] : NAV;
  const closeFeedback = () => setFeedbackOpen(false);
  const closeAttestation = () => setAttestationOpen(false);
  return (
    <div className="app-frame">
      <header className="app-header glass" data-deskshell-drag-region>
        <div className="brand" data-deskshell-drag-region>
          <img src="/logo.png" alt="TQ" width={28} height={28} />
          <Wordmark className="brand-name" />
          <span className="brand-version">v{APP_VERSION}</span>
          {connected ? (
            <span className="ext-dot" title="Extension connected" aria-label="Extension connected" />
          ) : (
            <span
              className="ext-connecting"
              role="img"
              aria-label="Connecting to extension"
              title={firstProbePending ? 'Checking extension…' : 'Connecting to extension…'}
            >
              ⟳
            </span>
          )}
        </div>
        <div className="header-spacer" data-deskshell-drag-region />
        <div className="header-pills" data-deskshell-drag-region>
          <button type="button" className="pill" onClick={onOpenScheduled}>
            Scheduled
          </button>
          <button type="button" className="pill" onClick={onOpenHistory}>
            History
          </button>
          <button type="button" className="pill" onClick={onOpenSyncFB}>
            Sync FB
          </button>
        </div>
        <div className="header-spacer" />
        <button type="button" className="icon-button" title="Settings" onClick={openSettings}>
          ⚙
        </button>
        <HelpMenu onFeedback={() => setFeedbackOpen(true)} onAttestation={() => setAttestationOpen(true)} />
        <button
          type="button"
          className="icon-button"
          title="Search (Cmd+K)"
          onClick={() => setPaletteOpen(true)}
        >
          ⌕
        </button>
        <span className="header-divider" aria-hidden="true" />
        <button
          type="button"
          className="icon-button"
          title={dark ? 'Light mode' : 'Dark mode'}
          onClick={toggleTheme}
        >
          {dark ? '☀' : '☾'}
        </button>
        <span className="header-user" title={user?.email ?? ''}>
          {user?.email ?? ''}
        </span>
        <button
          type="button"
          className="sign-out"
          onClick={async () => {
            await logout();
            navigate('/login');
          }}
        >
          Sign Out
        </button>
      </header>
      <nav className="nav-bar" aria-label="Main">
        {nav.map((entry) =>
          entry.comingSoon ? (
            <span key={entry.path} className="nav-item soon" title="Coming soon" aria-disabled="true">
              <span aria-hidden="true">{entry.icon}</span> {entry.label} <span className="badge">Soon</span>
            </span>
          ) : (
            <NavLink
              key={entry.path}
              to={entry.path}
              end={entry.end === true}
              className={({ isActive }) => `nav-item${isActive ? ' active' : ''}`}
            >
              <span aria-hidden="true">{entry.icon}</span> {entry.label}
            </NavLink>
          ),
        )}
      </nav>
      <UpdateBanner />
      <UpdaterCard />
      {selfTestRunner}
      <PostingBanner />
      <div className="app-column">
        <AiModelBanner visible={AI_PAGES.includes(pathname)} />
        <main className="app-main">{children}</main>
      </div>
      {renderAttestation ? (
        renderAttestation({
          isOpen: attestationOpen,
          onClose: closeAttestation,
          currentBrokerage: currentBrokerage(),
        })
      ) : (
        <PlaceholderDialog
          title="Brokerage Permissions"
          isOpen={attestationOpen}
          onClose={closeAttestation}
        />
      )}
      {renderFeedback ? (
        renderFeedback({ isOpen: feedbackOpen, onClose: closeFeedback })
      ) : (
        <PlaceholderDialog title="Send Feedback" isOpen={feedbackOpen} onClose={closeFeedback} />
      )}
      <CommandPalette
        isOpen={paletteOpen}
        onClose={() => setPaletteOpen(false)}
        onToggleDarkMode={toggleTheme}
      />
      {statusDot}
      {noticeVisible ? (
        <div className="ext-notice" role="status">
          ✓ Chrome extension connected
        </div>
      ) : null}
    </div>
  );
}
