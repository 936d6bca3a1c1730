import { useEffect, useRef, useState, type ReactNode } from 'react';
import { NavLink, useLocation, useNavigate } from 'react-router-dom';

import { useAuth } from '../../shared/auth/AuthProvider';
import { APP_VERSION } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { subscribeEvent } from '../../shared/ipc/events';
import type { Unlisten } from '../../shared/ipc/shell';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { Wordmark } from '../../shared/ui/Wordmark';
import { SelfTestRunner } from '../../features/health/SelfTestRunner';
import { StatusDot } from '../../features/health/StatusDot';
import { applyTheme, storedDarkMode } from './theme';

export const EXTENSION_PROBE_MS = 15_000;

interface NavEntry {
  path: string;
  label: string;
  comingSoon?: boolean;
  end?: boolean;
}

const NAV: readonly NavEntry[] = [
  { path: '/', label: 'Map', end: true },
  { path: '/listings', label: 'Listings' },
  { path: '/open-houses', label: 'Open Houses', comingSoon: true },
  { path: '/campaigns', label: 'Campaigns', comingSoon: true },
  { path: '/activity', label: 'Activity' },
  { path: '/style-lab', label: 'Style Lab' },
  { path: '/request-permission', label: 'Cross-Brokerage', comingSoon: true },
];

export interface LayoutProps {
  children: ReactNode;
  onOpenSettings?: () => void;
  onOpenScheduled: () => void;
  onOpenHistory: () => void;
  onOpenSyncFB: () => void;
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

export function Layout({
  children,
  onOpenSettings,
  onOpenScheduled,
  onOpenHistory,
  onOpenSyncFB,
}: LayoutProps) {
  const { user, logout, isAdmin } = useAuth();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const [dark, setDark] = useState(storedDarkMode);
  const [connected, setConnected] = useState(false);
  const [firstProbePending, setFirstProbePending] = useState(true);

  useEffect(() => {
    document.documentElement.classList.toggle('dark', dark);
  }, [dark]);

  const toggleTheme = () =>
    setDark((d) => {
      applyTheme(!d);
      return !d;
    });

  useProgramEvent('toggle-dark-mode', toggleTheme);
  useProgramEvent('reload-page', () => window.location.reload());
  useProgramEvent('open-settings', () => (onOpenSettings ? onOpenSettings() : navigate('/settings')));

  useEffect(() => {
    let alive = true;
    const probe = async () => {
      try {
        const status = await ipc_api.getExtensionStatus();
        if (alive) setConnected(status?.connected === true);
      } catch {
        if (alive) setConnected(false);
      } finally {
        if (alive) setFirstProbePending(false);
      }
    };
    void probe();
    const timer = setInterval(() => void probe(), EXTENSION_PROBE_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, []);

  useEffect(() => {
    eventLogger.log('page.viewed', 'page', pathname);
  }, [pathname]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key === 'r') {
        event.preventDefault();
        window.location.reload();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const nav = isAdmin ? [...NAV, { path: '/admin', label: 'Control Center' }] : NAV;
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
              aria-label="Connecting to extension"
              title={firstProbePending ? 'Checking extension…' : 'Connecting to extension…'}
              style={{ fontSize: 14, color: 'var(--text-muted)' }}
            >
              ⟳
            </span>
          )}
        </div>
        <div className="header-spacer" data-deskshell-drag-region />
        <div style={{ display: 'flex', gap: 8 }} data-deskshell-drag-region>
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
        <button
          type="button"
          className="icon-button"
          title="Settings"
          onClick={() => (onOpenSettings ? onOpenSettings() : navigate('/settings'))}
        >
          ⚙
        </button>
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
              {entry.label} <span className="badge">Soon</span>
            </span>
          ) : (
            <NavLink
              key={entry.path}
              to={entry.path}
              end={entry.end === true}
              className={({ isActive }) => `nav-item${isActive ? ' active' : ''}`}
            >
              {entry.label}
            </NavLink>
          ),
        )}
      </nav>
      <main className="app-main">{children}</main>
      <StatusDot />
      <SelfTestRunner />
    </div>
  );
}
