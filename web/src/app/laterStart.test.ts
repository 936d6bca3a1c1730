import { FIRST_SCREEN_LIMIT_MS, firstScreenUp } from './laterStart';

type Entry = { name: string };

// A paint observer the test drives: `paint(name)` hands the observers an entry of that name.
function fakeWindow() {
  const observers: { callback: (list: { getEntriesByName(name: string): Entry[] }) => void; on: boolean }[] =
    [];
  class FakeObserver {
    private readonly me;
    constructor(callback: (list: { getEntriesByName(name: string): Entry[] }) => void) {
      this.me = { callback, on: false };
      observers.push(this.me);
    }
    observe() {
      this.me.on = true;
    }
    disconnect() {
      this.me.on = false;
    }
  }
  return {
    win: { setTimeout, PerformanceObserver: FakeObserver as unknown as typeof PerformanceObserver },
    paint(name: string) {
      for (const o of observers)
        if (o.on) o.callback({ getEntriesByName: (n) => (n === name ? [{ name }] : []) });
    },
  };
}

describe('the first screen is up', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function upAfter(act: (w: ReturnType<typeof fakeWindow>) => void, stored: string | null = null) {
    const w = fakeWindow();
    let up = false;
    void firstScreenUp(Promise.resolve(stored), w.win).then(() => {
      up = true;
    });
    await vi.advanceTimersByTimeAsync(0);
    act(w);
    await vi.advanceTimersByTimeAsync(0);
    return up;
  }

  it.each([
    [
      'the first contentful paint',
      (w: ReturnType<typeof fakeWindow>) => w.paint('first-contentful-paint'),
      true,
    ],
    [
      'only the first paint, which shows nothing yet',
      (w: ReturnType<typeof fakeWindow>) => w.paint('first-paint'),
      false,
    ],
    ['nothing painted yet', () => {}, false],
  ])('with %s and no stored session', async (_name, act, expected) => {
    expect(await upAfter(act)).toBe(expected);
  });

  it('at once when a stored session is to be restored: its frame waits for the later work', async () => {
    expect(await upAfter(() => {}, '{"refresh_token":"rt"}')).toBe(true);
  });

  it('at the latest after the limit, painted or not', async () => {
    const w = fakeWindow();
    let up = false;
    void firstScreenUp(new Promise<string | null>(() => {}), w.win).then(() => {
      up = true;
    });
    await vi.advanceTimersByTimeAsync(FIRST_SCREEN_LIMIT_MS - 1);
    expect(up).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(up).toBe(true);
  });

  it('at once where the page cannot observe its paints', async () => {
    let up = false;
    void firstScreenUp(new Promise<string | null>(() => {}), {
      setTimeout,
      PerformanceObserver: undefined as unknown as typeof PerformanceObserver,
    }).then(() => {
      up = true;
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(up).toBe(true);
  });
});
