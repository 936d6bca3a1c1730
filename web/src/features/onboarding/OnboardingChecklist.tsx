import { useEffect, useState } from 'react';

import { extensionStoreUrl, FACEBOOK_HOME_URL, supportMailbox } from '../../shared/config/settings';
import { ipc_api } from '../../shared/ipc/api';
import { openInBrowser } from '../../shared/lib/browserOpener';
import { DOM_SIGNALS, STORED_KEYS } from '../../shared/stores/storedKeys';
import { Modal } from '../../shared/ui/Modal';
import {
  checkStatus,
  hasPostingHistory,
  INITIAL_STATUS,
  STATUS_POLL_MS,
  type OnboardingStatus,
  type StatusProbes,
} from './onboardingStatus';

const defaultProbes: StatusProbes = {
  extensionStatus: () => ipc_api.getExtensionStatus(),
  fbSession: () => ipc_api.checkFbSession(),
};

function Step({
  n,
  title,
  done,
  children,
}: {
  n: number;
  title: string;
  done: boolean;
  children: React.ReactNode;
}) {
  return (
    <li className={`onboarding-step${done ? ' done' : ''}`} data-step={n} data-done={done}>
      <span className="onboarding-tick" aria-hidden="true">
        {done ? '✓' : n}
      </span>
      <div>
        <strong>{title}</strong>
        {children}
      </div>
    </li>
  );
}

export function OnboardingChecklist({
  isOpen,
  onClose,
  probes = defaultProbes,
}: {
  isOpen: boolean;
  onClose: () => void;
  probes?: StatusProbes;
}) {
  const [status, setStatus] = useState<OnboardingStatus>(INITIAL_STATUS);

  useEffect(() => {
    if (!isOpen) return;
    let alive = true;
    const update = (change: Partial<OnboardingStatus>) => {
      if (alive) setStatus((s) => ({ ...s, ...change }));
    };
    const posted = () => update({ hasPosted: hasPostingHistory() });
    const tick = () => {
      void checkStatus(probes, update);
      posted();
    };
    tick();
    const timer = setInterval(tick, STATUS_POLL_MS);
    window.addEventListener(DOM_SIGNALS.postingHistoryUpdated, posted);
    return () => {
      alive = false;
      clearInterval(timer);
      window.removeEventListener(DOM_SIGNALS.postingHistoryUpdated, posted);
    };
  }, [isOpen, probes]);

  const ready = status.extensionConnected && status.fbLoggedIn;
  const finish = () => {
    try {
      localStorage.setItem(STORED_KEYS.onboardingComplete, 'true');
    } catch {
      // The checklist may show again on request; nothing else depends on it.
    }
    onClose();
  };

  const footer = (
    <>
      {ready ? null : (
        <button type="button" className="btn-secondary" onClick={onClose}>
          Skip for now
        </button>
      )}
      <button type="button" className="btn-primary" disabled={!ready} onClick={finish}>
        Get Started
      </button>
    </>
  );

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title="Welcome to Tressival"
      size="md"
      closeOnBackdrop={false}
      closeOnEscape={false}
      footer={footer}
    >
      <p className="onboarding-greeting">
        Thanks for trying Tressival — I built it to take the busywork out of marketing listings. Questions?
        Write to me any time at{' '}
        <button type="button" className="link" onClick={() => void openInBrowser(`mailto:${supportMailbox}`)}>
          {supportMailbox}
        </button>
        .
      </p>
      <p>Three quick steps and you are ready to post:</p>
      <ol className="onboarding-steps">
        <Step n={1} title="Install Chrome Extension" done={status.extensionConnected}>
          {status.extensionConnected ? (
            <p>Extension connected and ready</p>
          ) : (
            <>
              <p>Download and install our Chrome extension to connect with online marketplaces</p>
              <button type="button" className="link" onClick={() => void openInBrowser(extensionStoreUrl)}>
                Install Extension →
              </button>
              {status.extensionChecking ? <span className="spinner small" aria-label="Checking" /> : null}
            </>
          )}
        </Step>
        <Step n={2} title="Connect Your Account" done={status.fbLoggedIn}>
          {status.fbLoggedIn ? (
            <p>Facebook session detected — you&apos;re logged in</p>
          ) : !status.extensionConnected ? (
            <p>Install the Chrome extension first (step 1)</p>
          ) : (
            <>
              {status.fbCheckFailed ? (
                <p data-note="unverified">
                  We couldn&apos;t verify your Facebook session through the extension. Sign in to Facebook in
                  Chrome to fix it — we&apos;ll detect it automatically.
                </p>
              ) : (
                <p data-note="no-session">
                  No Facebook session found. Sign in to Facebook in Chrome so Tressival can post for you —
                  we&apos;ll detect it automatically.
                </p>
              )}
              <button type="button" className="link" onClick={() => void openInBrowser(FACEBOOK_HOME_URL)}>
                Open Facebook →
              </button>
              {status.fbChecking ? <span className="spinner small" aria-label="Checking" /> : null}
            </>
          )}
        </Step>
        <Step n={3} title="Post Your First Listing" done={status.hasPosted}>
          <p>
            {status.hasPosted
              ? 'First listing posted successfully!'
              : 'Select listings from the map and post them to the marketplace'}
          </p>
        </Step>
      </ol>
    </Modal>
  );
}
