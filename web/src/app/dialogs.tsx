import type { ReactNode } from 'react';

import { Modal } from '../shared/ui/Modal';

/** Stands in for a dialog that is not built yet; opened and closed by the same flags as the real one. */
export function PlaceholderDialog({
  title,
  isOpen,
  onClose,
  children,
}: {
  title: string;
  isOpen: boolean;
  onClose: () => void;
  children?: ReactNode;
}) {
  return (
    <Modal isOpen={isOpen} onClose={onClose} title={title} size="md">
      {children ?? <p style={{ margin: 0, color: 'var(--text-secondary)' }}>This dialog is on its way.</p>}
    </Modal>
  );
}
