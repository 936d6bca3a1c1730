import { APP_VERSION } from '../../shared/config/settings';
import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { Modal } from '../../shared/ui/Modal';
import { notesFor } from './releaseNotes';

export function WhatsNewDialog({ isOpen, onClose }: { isOpen: boolean; onClose: () => void }) {
  const close = () => {
    try {
      localStorage.setItem(STORED_KEYS.whatsnewSeenVersion, APP_VERSION);
    } catch {
      // It may show again; harmless.
    }
    onClose();
  };
  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      title={`What's new in v${APP_VERSION}`}
      size="sm"
      footer={
        <button type="button" className="btn-primary" onClick={close}>
          Got it
        </button>
      }
    >
      <p style={{ marginTop: 0 }}>A quick rundown of what changed in this update.</p>
      <ul className="whats-new-notes">
        {notesFor(APP_VERSION).map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
    </Modal>
  );
}
