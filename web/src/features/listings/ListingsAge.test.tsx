import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { ListingsAge } from './ListingsAge';

const START = Date.parse('2026-06-30T12:00:00Z');
const agoIso = (ms: number) => new Date(START - ms).toISOString();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => vi.useRealTimers());

describe('ListingsAge', () => {
  it('counts seconds, then wakes once a minute rather than every second', () => {
    render(<ListingsAge lastFetch={agoIso(58_500)} />);
    expect(screen.getByText('Updated 58s ago')).toBeTruthy();
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByText('Updated 59s ago')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1_000));
    expect(screen.getByText('Updated 1m ago')).toBeTruthy();
    // One timer, due when the minutes turn: nothing wakes in between.
    expect(vi.getTimerCount()).toBe(1);
    act(() => vi.advanceTimersToNextTimer());
    expect(Date.now() - START).toBe(61_500);
    expect(screen.getByText('Updated 2m ago')).toBeTruthy();
  });

  it('keeps "--" without a fetch and sets no timer', () => {
    render(<ListingsAge lastFetch={null} />);
    expect(screen.getByText('Updated -- ago')).toBeTruthy();
    expect(vi.getTimerCount()).toBe(0);
  });
});
