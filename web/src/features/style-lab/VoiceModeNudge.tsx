import { useEffect, useState } from 'react';

import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { eventLogger } from '../../shared/telemetry/eventLogger';
import { useVoiceExampleStore } from './voiceExampleStore';

export const VOICE_PANEL_ANCHOR_ID = 'voice-training-panel-anchor';
const PULSE_CLASS = 'tq-voice-nudge-pulse';
const PULSE_MS = 1_500;

function markDismissed(): void {
  try {
    localStorage.setItem(STORED_KEYS.voiceModeNudgeDismissed, '1');
  } catch {
    // The nudge stays hidden for this visit all the same.
  }
}

function isDismissed(): boolean {
  try {
    return localStorage.getItem(STORED_KEYS.voiceModeNudgeDismissed) === '1';
  } catch {
    return false;
  }
}

export function VoiceModeNudge() {
  // Decided once, from what the store held when the page mounted.
  const [initialCount] = useState(() => useVoiceExampleStore.getState().examples.length);
  const [visible, setVisible] = useState(() => initialCount === 0 && !isDismissed());

  useEffect(() => {
    if (initialCount > 0) markDismissed();
    else if (visible)
      eventLogger.log('voice_mode.nudge_rendered', 'voice_mode', null, {
        example_count_at_render: initialCount,
      });
    // Once per mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  if (!visible) return null;

  const dismiss = (reason: 'cta_clicked' | 'x_clicked') => {
    markDismissed();
    setVisible(false);
    eventLogger.log('voice_mode.nudge_dismissed', 'voice_mode', null, { reason });
  };

  const train = () => {
    eventLogger.log('voice_mode.nudge_cta_clicked', 'voice_mode');
    const anchor = document.getElementById(VOICE_PANEL_ANCHOR_ID);
    if (anchor) {
      anchor.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
      anchor.classList.add(PULSE_CLASS);
      setTimeout(() => anchor.classList.remove(PULSE_CLASS), PULSE_MS);
    }
    dismiss('cta_clicked');
  };

  return (
    <div className="card stylelab-nudge" data-testid="voice-mode-nudge">
      <div>
        <strong>Make the AI sound like you, not like ChatGPT.</strong>
        <p>
          Paste a few of your past listing descriptions and every post you generate will match your voice.
        </p>
      </div>
      <button type="button" className="btn-primary" onClick={train}>
        Train your voice
      </button>
      <button
        type="button"
        className="stylelab-nudge-close"
        aria-label="Dismiss Voice Mode nudge"
        onClick={() => dismiss('x_clicked')}
      >
        ×
      </button>
    </div>
  );
}
