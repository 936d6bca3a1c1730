import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { OutboxCounts } from '../../shared/outbox/outbox';
import { EMPTY_COUNTS, OUTBOX_POLL_MS, useOutboxCounts } from './useOutboxCounts';

const counts = (over: Partial<OutboxCounts>): OutboxCounts => ({ ...EMPTY_COUNTS, ...over });

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('useOutboxCounts', () => {
  // Each poll's answer, then whether the hook hands out the same object as after the poll before.
  const cases: { name: string; answers: OutboxCounts[]; kept: boolean[] }[] = [
    {
      name: 'an unchanged answer keeps the last counts, so nothing re-renders',
      answers: [counts({ pending: 1, total: 1 }), counts({ pending: 1, total: 1 })],
      kept: [false, true],
    },
    {
      name: 'a change in any one count is taken',
      answers: [
        counts({ pending: 1, total: 1 }),
        counts({ in_flight: 1, total: 1 }),
        counts({ in_flight: 1, failed: 1, total: 2 }),
        counts({ in_flight: 1, failed: 1, dead_letter: 1, total: 3 }),
        counts({ in_flight: 1, failed: 1, dead_letter: 1, completed: 1, total: 4 }),
        counts({ in_flight: 1, failed: 1, dead_letter: 1, completed: 1, total: 5 }),
      ],
      kept: [false, false, false, false, false, false],
    },
    {
      name: 'an empty outbox answered again and again stays the first counts',
      answers: [counts({}), counts({}), counts({})],
      kept: [true, true, true],
    },
  ];

  it.each(cases)('$name', async ({ answers, kept }) => {
    let poll = 0;
    const size = vi.fn(async (): Promise<OutboxCounts> => answers[Math.min(poll++, answers.length - 1)]!);
    const { result } = renderHook(() => useOutboxCounts(size));
    let last = result.current;
    for (let i = 0; i < answers.length; i++) {
      await act(() => vi.advanceTimersByTimeAsync(i === 0 ? 0 : OUTBOX_POLL_MS));
      expect(size).toHaveBeenCalledTimes(i + 1);
      expect(result.current).toEqual(answers[i]);
      expect(result.current === last).toBe(kept[i]);
      last = result.current;
    }
  });

  it('polls on its interval while mounted and stops when unmounted', async () => {
    const size = vi.fn(async () => counts({}));
    const { unmount } = renderHook(() => useOutboxCounts(size));
    await act(() => vi.advanceTimersByTimeAsync(3 * OUTBOX_POLL_MS));
    expect(size).toHaveBeenCalledTimes(4);
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(3 * OUTBOX_POLL_MS));
    expect(size).toHaveBeenCalledTimes(4);
  });
});
