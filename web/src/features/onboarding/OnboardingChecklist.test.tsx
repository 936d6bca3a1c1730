import { act, fireEvent, render, screen } from '@testing-library/react';

import { OnboardingChecklist } from './OnboardingChecklist';
import type { StatusProbes } from './onboardingStatus';
import { WhatsNewDialog } from './WhatsNewDialog';

const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe('onboarding checklist', () => {
  it('keeps polling while the session is missing and enables Get Started once it is found', async () => {
    let loggedIn = false;
    const probes: StatusProbes = {
      extensionStatus: vi.fn(async () => ({ connected: true })),
      fbSession: vi.fn(async () => ({ loggedIn, error: null })),
    };
    const onClose = vi.fn();
    render(<OnboardingChecklist isOpen onClose={onClose} probes={probes} />);
    await flush();
    expect(screen.getByText('Extension connected and ready')).toBeInTheDocument();
    expect(document.querySelector('[data-note="no-session"]')).not.toBeNull();
    expect(screen.getByRole('button', { name: 'Get Started' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Skip for now' })).toBeInTheDocument();

    await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
    expect(probes.fbSession).toHaveBeenCalledTimes(2);
    loggedIn = true;
    await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
    expect(screen.getByText("Facebook session detected — you're logged in")).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Skip for now' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Get Started' }));
    expect(localStorage.getItem('tq_onboarding_complete')).toBe('true');
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('shows the could-not-verify note for a session check that names an error', async () => {
    render(
      <OnboardingChecklist
        isOpen
        onClose={() => {}}
        probes={{
          extensionStatus: async () => ({ connected: true }),
          fbSession: async () => ({ loggedIn: false, error: 'Timed out' }),
        }}
      />,
    );
    await flush();
    expect(document.querySelector('[data-note="unverified"]')).not.toBeNull();
  });

  it('without the extension points back to step 1; Skip closes without storing; Escape does nothing', async () => {
    const onClose = vi.fn();
    render(
      <OnboardingChecklist
        isOpen
        onClose={onClose}
        probes={{
          extensionStatus: async () => ({ connected: false }),
          fbSession: async () => ({ loggedIn: true }),
        }}
      />,
    );
    await flush();
    expect(screen.getByText('Install the Chrome extension first (step 1)')).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Skip for now' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(localStorage.getItem('tq_onboarding_complete')).toBeNull();
  });

  it('ticks the first-post step as soon as the posting history is written', async () => {
    render(
      <OnboardingChecklist
        isOpen
        onClose={() => {}}
        probes={{
          extensionStatus: async () => ({ connected: false }),
          fbSession: async () => ({ loggedIn: false }),
        }}
      />,
    );
    await flush();
    expect(document.querySelector('[data-step="3"]')).toHaveAttribute('data-done', 'false');
    localStorage.setItem('tq_posting_history', JSON.stringify([{ id: 'h1' }]));
    act(() => void window.dispatchEvent(new Event('posting-history-updated')));
    expect(screen.getByText('First listing posted successfully!')).toBeInTheDocument();
    expect(document.querySelector('[data-step="3"]')).toHaveAttribute('data-done', 'true');
  });
});

describe("what's new", () => {
  it('shows the fallback line for this release and stores the version when closed', () => {
    const onClose = vi.fn();
    render(<WhatsNewDialog isOpen onClose={onClose} />);
    expect(screen.getByRole('dialog')).toHaveTextContent("What's new in v1.2.84");
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Stability + reliability fixes under the hood.',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Got it' }));
    expect(localStorage.getItem('tq_whatsnew_seen_version')).toBe('1.2.84');
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
