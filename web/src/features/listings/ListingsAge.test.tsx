import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { BEAT_MS, msToBeatAfter } from '../../app/boot';
import { ListingsAge } from './ListingsAge';

const START = Date.parse('2026-06-30T12:00:00Z');
const agoIso = (ms: number) => new Date(START - ms).toISOString();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
});
afterEach(() => vi.useRealTimers());

describe('ListingsAge', () => {
  it('counts seconds on the beat, then wakes once a minute rather than every second', () => {
    render(<ListingsAge lastFetch={agoIso(58_500)} />);
    expect(screen.getByText('Updated 58s ago')).toBeTruthy();
    // The text turns at 59 s, and shows so on the first beat from then.
    const toBeat = msToBeatAfter(500);
    act(() => vi.advanceTimersByTime(toBeat - 1));
    expect(screen.getByText('Updated 58s ago')).toBeTruthy();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText('Updated 59s ago')).toBeTruthy();
    act(() => vi.advanceTimersByTime(BEAT_MS));
    expect(screen.getByText('Updated 1m ago')).toBeTruthy();
    // One timer, due on the beat after the minutes turn: nothing wakes in between.
    expect(vi.getTimerCount()).toBe(1);
    const elapsed = () => Date.now() - START + 58_500;
    const due = elapsed() + msToBeatAfter(120_000 - elapsed());
    act(() => vi.advanceTimersToNextTimer());
    expect(elapsed()).toBe(due);
    expect(screen.getByText('Updated 2m ago')).toBeTruthy();
  });

  it('reads the same after the page draws it again between ticks', () => {
    const lastFetch = agoIso(10_000);
    const { rerender } = render(<ListingsAge lastFetch={lastFetch} />);
    act(() => vi.advanceTimersByTime(msToBeatAfter(1_000) + 2 * BEAT_MS));
    expect(screen.getByText('Updated 13s ago')).toBeTruthy();
    rerender(<ListingsAge lastFetch={lastFetch} />);
    expect(screen.getByText('Updated 13s ago')).toBeTruthy();
    act(() => vi.advanceTimersByTime(BEAT_MS));
    expect(screen.getByText('Updated 14s ago')).toBeTruthy();
    expect(vi.getTimerCount()).toBe(1);
  });

  it('keeps "--" without a fetch and sets no timer', () => {
    render(<ListingsAge lastFetch={null} />);
    expect(screen.getByText('Updated -- ago')).toBeTruthy();
    expect(vi.getTimerCount()).toBe(0);
  });
});
