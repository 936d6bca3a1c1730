import { render } from '@testing-library/react';

import { ChunkPrefetcher } from './ChunkPrefetcher';

beforeEach(() => {
  vi.useFakeTimers();
  // The web view without idle callbacks: the plain timer path.
  vi.stubGlobal('requestIdleCallback', undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('ChunkPrefetcher', () => {
  it('starts each loader after the idle fallback, staggered by 150 ms, ignoring failures', async () => {
    const started: number[] = [];
    const loaders = [0, 1, 2].map((i) => () => {
      started.push(i);
      return i === 1 ? Promise.reject(new Error('chunk gone')) : Promise.resolve();
    });
    render(<ChunkPrefetcher loaders={loaders} />);
    await vi.advanceTimersByTimeAsync(799);
    expect(started).toEqual([]);
    // A zero delay set inside a fake-timer tick runs one millisecond later.
    await vi.advanceTimersByTimeAsync(2);
    expect(started).toEqual([0]);
    await vi.advanceTimersByTimeAsync(150);
    expect(started).toEqual([0, 1]);
    await vi.advanceTimersByTimeAsync(150);
    expect(started).toEqual([0, 1, 2]);
  });

  it('cancels what has not started when it unmounts', async () => {
    const load = vi.fn(() => Promise.resolve());
    const { unmount } = render(<ChunkPrefetcher loaders={[load, load]} />);
    await vi.advanceTimersByTimeAsync(802);
    unmount();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('asks for idle time with a 4 s limit where the web view offers it', async () => {
    const idle: { cb: () => void; timeout?: number }[] = [];
    vi.stubGlobal('requestIdleCallback', (cb: () => void, opts?: { timeout?: number }) => {
      idle.push({ cb, timeout: opts?.timeout });
      return idle.length;
    });
    vi.stubGlobal('cancelIdleCallback', () => {});
    const load = vi.fn(() => Promise.resolve());
    render(<ChunkPrefetcher loaders={[load, load]} />);
    expect(idle.map((i) => i.timeout)).toEqual([4000, 4000]);
    idle[1]!.cb();
    await vi.advanceTimersByTimeAsync(149);
    expect(load).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(load).toHaveBeenCalledTimes(1);
  });
});
