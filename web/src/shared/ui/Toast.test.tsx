import { act, render, screen } from '@testing-library/react';

import { ToastProvider, useToast } from './Toast';

function Trigger() {
  const { showToast } = useToast();
  return (
    <button
      type="button"
      onClick={() => showToast(`t${document.querySelectorAll('.toast').length + 1}`, 'success')}
    >
      add
    </button>
  );
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('toasts', () => {
  it('show at most three, dropping the oldest, and each leaves after 4 s', () => {
    render(
      <ToastProvider>
        <Trigger />
      </ToastProvider>,
    );
    const add = screen.getByRole('button', { name: 'add' });
    for (let i = 0; i < 3; i++) act(() => add.click());
    act(() => vi.advanceTimersByTime(1_000));
    act(() => add.click());
    expect(screen.getAllByRole('status').map((t) => t.textContent)).toEqual(['t2×', 't3×', 't4×']);
    act(() => vi.advanceTimersByTime(3_000));
    expect(screen.getAllByRole('status').map((t) => t.textContent)).toEqual(['t4×']);
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.queryAllByRole('status')).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('close on their Dismiss button', () => {
    render(
      <ToastProvider>
        <Trigger />
      </ToastProvider>,
    );
    act(() => screen.getByRole('button', { name: 'add' }).click());
    act(() => screen.getByRole('button', { name: 'Dismiss' }).click());
    expect(screen.queryAllByRole('status')).toEqual([]);
  });

  it('refuse use outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Trigger />)).toThrow('useToast must be used within ToastProvider');
  });
});
