import { fireEvent, render, screen } from '@testing-library/react';

import { Modal } from './Modal';

describe('Modal', () => {
  it('renders nothing while closed', () => {
    render(<Modal isOpen={false} onClose={() => {}} title="T" />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('focuses the first focusable element, stops the page scrolling and restores it on close', () => {
    document.body.style.overflow = 'scroll';
    const { rerender } = render(
      <Modal isOpen onClose={() => {}} title="Settings">
        <input aria-label="first" />
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close' }));
    expect(document.body.style.overflow).toBe('hidden');
    rerender(<Modal isOpen={false} onClose={() => {}} title="Settings" />);
    expect(document.body.style.overflow).toBe('scroll');
  });

  it('with closeOnBackdrop false stays open on a backdrop click but closes on Escape', () => {
    const onClose = vi.fn();
    render(<Modal isOpen onClose={onClose} title="T" closeOnBackdrop={false} />);
    fireEvent.mouseDown(screen.getByTestId('modal-backdrop'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('closes on a backdrop click but not on a click inside the card', () => {
    const onClose = vi.fn();
    render(
      <Modal isOpen onClose={onClose} title="T">
        <p>body</p>
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText('body'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(screen.getByTestId('modal-backdrop'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps the title bar of a full-screen dialog only when it has a title', () => {
    const { rerender } = render(<Modal isOpen onClose={() => {}} size="fullscreen" />);
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    rerender(<Modal isOpen onClose={() => {}} size="fullscreen" title="Big" />);
    expect(screen.getByRole('button', { name: 'Close' })).toBeInTheDocument();
  });
});
