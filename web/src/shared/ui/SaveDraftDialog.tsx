// Asked when an agent leaves a wizard half done: keep editing, drop the draft, or keep it on this device.
import { Modal } from './Modal';

export interface SaveDraftDialogProps {
  isOpen: boolean;
  /** The screen the draft is picked up from again, as the agent reads it ("Campaigns"). */
  screen: string;
  onKeepEditing: () => void;
  onDiscard: () => void;
  onSave: () => void;
}

export function SaveDraftDialog({ isOpen, screen, onKeepEditing, onDiscard, onSave }: SaveDraftDialogProps) {
  return (
    <Modal
      isOpen={isOpen}
      onClose={onKeepEditing}
      title="Save this draft?"
      size="sm"
      footer={
        <>
          <button type="button" className="btn-secondary" onClick={onKeepEditing}>
            Keep editing
          </button>
          <button type="button" className="btn-danger" onClick={onDiscard}>
            Discard
          </button>
          <button type="button" className="btn-primary" onClick={onSave}>
            Save draft
          </button>
        </>
      }
    >
      <p>Your progress is kept on this device. Pick it back up anytime from {screen}.</p>
    </Modal>
  );
}
