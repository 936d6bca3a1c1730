import { useEffect, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { CloseIcon } from './icons';

export type ModalSize = 'sm' | 'md' | 'lg' | 'xl' | 'fullscreen';
const WIDTHS: Record<Exclude<ModalSize, 'fullscreen'>, number> = { sm: 400, md: 600, lg: 800, xl: 1000 };

const FOCUSABLE = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

export interface ModalProps {
  isOpen: boolean;
  onClose: () => void;
  title?: ReactNode;
  size?: ModalSize;
  children?: ReactNode;
  footer?: ReactNode;
  closeOnBackdrop?: boolean;
  closeOnEscape?: boolean;
}

export function Modal({
  isOpen,
  onClose,
  title,
  size = 'md',
  children,
  footer,
  closeOnBackdrop = true,
  closeOnEscape = true,
}: ModalProps) {
  const cardRef = useRef<HTMLDivElement>(null);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;

  useEffect(() => {
    if (!isOpen) return;
    const previousOverflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    cardRef.current?.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && closeOnEscape) onCloseRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.body.style.overflow = previousOverflow;
    };
  }, [isOpen, closeOnEscape]);

  if (!isOpen) return null;
  const fullscreen = size === 'fullscreen';
  const showTitleBar = title !== undefined || !fullscreen;
  return createPortal(
    <div
      className="modal-backdrop"
      data-testid="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && closeOnBackdrop) onClose();
      }}
    >
      <div
        ref={cardRef}
        role="dialog"
        aria-modal="true"
        className={`modal-card${fullscreen ? ' fullscreen' : ''}`}
        style={fullscreen ? undefined : { width: `min(90vw, ${WIDTHS[size]}px)` }}
      >
        {showTitleBar ? (
          <div className="modal-title">
            <span>{title}</span>
            <button type="button" className="modal-close" aria-label="Close" onClick={onClose}>
              <CloseIcon />
            </button>
          </div>
        ) : null}
        <div className="modal-body">{children}</div>
        {footer ? <div className="modal-footer">{footer}</div> : null}
      </div>
    </div>,
    document.body,
  );
}
