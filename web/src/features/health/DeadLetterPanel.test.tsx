import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { OutboxRow } from '../../shared/outbox/outbox';
import { ToastProvider } from '../../shared/ui/Toast';
import { DeadLetterPanel, failureDetails, type DeadLetterOps } from './DeadLetterPanel';

const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);

function dead(id: string, updatedAgoMs: number, fields: Partial<OutboxRow> = {}): OutboxRow {
  return {
    id,
    kind: 'fb.renew_listing',
    payload: { listing_id: id },
    status: 'dead_letter',
    attempts: 5,
    created_at: NOW - 7_200_000,
    updated_at: NOW - updatedAgoMs,
    completed_at: NOW - updatedAgoMs,
    response: null,
    last_error: 'offline',
    ...fields,
  };
}

let ops: { [K in keyof DeadLetterOps]: ReturnType<typeof vi.fn> };

function mount() {
  render(
    <ToastProvider>
      <DeadLetterPanel ops={ops as unknown as DeadLetterOps} />
    </ToastProvider>,
  );
  return act(() => vi.advanceTimersByTimeAsync(0));
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  ops = {
    listDeadLetters: vi.fn(async () => [
      dead('older', 7_200_000),
      dead('newer', 90_000, { kind: 'fb.update_price' }),
    ]),
    size: vi.fn(async () => ({
      pending: 1,
      in_flight: 0,
      failed: 2,
      dead_letter: 2,
      completed: 4,
      total: 9,
    })),
    retryDeadLetter: vi.fn(async () => true),
    discardRow: vi.fn(async () => {}),
    writeClipboard: vi.fn(async () => {}),
  };
});
afterEach(() => vi.useRealTimers());

const card = (id: string) => document.querySelector(`[data-row-id="${id}"]`) as HTMLElement;

describe('DeadLetterPanel', () => {
  it('lists dead letters newest first with their attempts, age and error, and the outbox tiles', async () => {
    await mount();
    const cards = [...document.querySelectorAll('[data-row-id]')].map((c) => c.getAttribute('data-row-id'));
    expect(cards).toEqual(['newer', 'older']);
    expect(card('newer').textContent).toContain('Update listing price');
    expect(card('newer').textContent).toContain('Tried 5× · last attempt 2m ago');
    expect(card('older').textContent).toContain('last attempt 2h ago');
    expect(document.querySelector('[data-tile="Retrying"]')?.getAttribute('data-alert')).toBe('true');
    expect(document.querySelector('[data-tile="Pending"]')?.getAttribute('data-alert')).toBe('false');
  });

  it.each<[string, () => Promise<boolean>, string, string]>([
    ['queued', async () => true, "Retry queued — we'll attempt the operation within 30 seconds.", 'success'],
    [
      'already resolved',
      async () => false,
      "Couldn't queue a retry — the failed work may have been resolved already.",
      'warning',
    ],
    ['failing', () => Promise.reject('store closed'), 'Retry failed: store closed', 'error'],
  ])('retry %s', async (_name, answer, toast, type) => {
    ops.retryDeadLetter.mockImplementation(answer);
    await mount();
    fireEvent.click(within(card('newer')).getByRole('button', { name: 'Retry' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ops.retryDeadLetter).toHaveBeenCalledWith('newer');
    expect(screen.getByText(toast).closest('.toast')?.getAttribute('data-type')).toBe(type);
  });

  it('disables a row while it is being worked on', async () => {
    let finish: (v: boolean) => void = () => {};
    ops.retryDeadLetter.mockImplementation(() => new Promise<boolean>((ok) => (finish = ok)));
    await mount();
    fireEvent.click(within(card('newer')).getByRole('button', { name: 'Retry' }));
    expect(within(card('newer')).getByRole('button', { name: 'Working…' })).toBeDisabled();
    expect(within(card('newer')).getByRole('button', { name: 'Discard' })).toBeDisabled();
    expect(within(card('older')).getByRole('button', { name: 'Retry' })).toBeEnabled();
    await act(async () => finish(true));
  });

  it('discards only after the inline confirmation, and reports a failing discard', async () => {
    await mount();
    fireEvent.click(within(card('older')).getByRole('button', { name: 'Discard' }));
    fireEvent.click(within(card('older')).getByRole('button', { name: 'Cancel' }));
    expect(ops.discardRow).not.toHaveBeenCalled();
    ops.discardRow.mockRejectedValueOnce(new Error('locked'));
    fireEvent.click(within(card('older')).getByRole('button', { name: 'Discard' }));
    expect(within(card('older')).getByText('Discard permanently?')).toBeInTheDocument();
    fireEvent.click(within(card('older')).getByRole('button', { name: 'Yes, discard' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(screen.getByText('Discard failed: locked')).toBeInTheDocument();
    fireEvent.click(within(card('older')).getByRole('button', { name: 'Discard' }));
    fireEvent.click(within(card('older')).getByRole('button', { name: 'Yes, discard' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(ops.discardRow).toHaveBeenLastCalledWith('older');
    expect(screen.getByText('Failed work discarded.')).toBeInTheDocument();
  });

  it('copies the failure details, or logs them when the clipboard refuses', async () => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    await mount();
    fireEvent.click(within(card('newer')).getByRole('button', { name: 'Copy details' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    const text = ops.writeClipboard.mock.calls[0]![0] as string;
    expect(JSON.parse(text)).toEqual({
      id: 'newer',
      kind: 'fb.update_price',
      status: 'dead_letter',
      attempts: 5,
      created_at: '2026-12-16T10:00:00.000Z',
      updated_at: '2026-12-16T11:58:30.000Z',
      last_error: 'offline',
      payload: { listing_id: 'newer' },
    });
    expect(text).toContain('\n  "id"');
    expect(screen.getByText('Failure details copied to clipboard.')).toBeInTheDocument();

    ops.writeClipboard.mockRejectedValue(new DOMException('denied'));
    fireEvent.click(within(card('older')).getByRole('button', { name: 'Copy details' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(
      screen.getByText("Couldn't auto-copy. Open the browser console — the details are logged there."),
    ).toBeInTheDocument();
    expect(info).toHaveBeenCalledWith(
      `[DeadLetterPanel] failure details:\n${failureDetails(dead('older', 7_200_000))}`,
    );
  });

  it('keeps the last list when a reload fails, and reloads every 5 s', async () => {
    await mount();
    ops.listDeadLetters.mockRejectedValue('store resource 1 is not open');
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.getByRole('alert').textContent).toBe(
      'Could not load failed work from the outbox: store resource 1 is not open',
    );
    expect(card('newer')).not.toBeNull();
    ops.listDeadLetters.mockResolvedValue([]);
    await act(() => vi.advanceTimersByTimeAsync(5_000));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('No failed work — every recent action completed cleanly.')).toBeInTheDocument();
  });
});
