import { Modal } from '../shared/ui/Modal';

/** Stands in for a dialog that is not built yet; opened and closed by the same flags as the real one. */
export function PlaceholderDialog({
  title,
  isOpen,
  onClose,
}: {
  title: string;
  isOpen: boolean;
  onClose: () => void;
}) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} title={title} size="md">
      <p style={{ margin: 0, color: 'var(--text-secondary)' }}>This dialog is on its way.</p>
    </Modal>
  );
}
