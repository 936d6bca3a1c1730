import { BEAT_MS, HIDDEN_CLASS, installHiddenPause, installSharedBeat, msToBeatAfter } from './boot';

function setVisibility(state: DocumentVisibilityState): void {
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });
  document.dispatchEvent(new Event('visibilitychange'));
}

describe('installHiddenPause', () => {
  afterEach(() => {
    setVisibility('visible');
    document.documentElement.classList.remove(HIDDEN_CLASS);
  });

  it.each([
    { steps: ['hidden'] as const, paused: true },
    { steps: ['hidden', 'visible'] as const, paused: false },
    { steps: ['visible', 'hidden', 'hidden'] as const, paused: true },
  ])('after $steps the root is paused: $paused', ({ steps, paused }) => {
    const stop = installHiddenPause();
    for (const s of steps) setVisibility(s);
    expect(document.documentElement.classList.contains(HIDDEN_CLASS)).toBe(paused);
    stop();
  });

  it('starts paused when the page loads hidden, and stops following once removed', () => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    const stop = installHiddenPause();
    expect(document.documentElement.classList.contains(HIDDEN_CLASS)).toBe(true);
    stop();
    setVisibility('visible');
    expect(document.documentElement.classList.contains(HIDDEN_CLASS)).toBe(true);
  });
});

describe('msToBeatAfter', () => {
  it.each([
    { ms: 0, now: 0, wait: 0 },
    { ms: 1, now: 0, wait: BEAT_MS },
    { ms: 500, now: 250, wait: BEAT_MS - 250 },
    { ms: 750, now: 250, wait: BEAT_MS - 250 },
    { ms: 751, now: 250, wait: 2 * BEAT_MS - 250 },
    { ms: 59_500, now: 3 * BEAT_MS + 400, wait: 60_000 - 400 },
  ])('$ms ms after $now waits $wait ms', ({ ms, now, wait }) => {
    expect(msToBeatAfter(ms, now)).toBe(wait);
  });
});

describe('installSharedBeat', () => {
  // What the engine keeps for an animation: its name, how often it repeats, whether it runs, its start.
  function fakeAnimation(animationName: string, iterations: number, playState = 'running') {
    return {
      animationName,
      playState,
      startTime: 1234 as number | null,
      effect: { getTiming: () => ({ iterations }) },
    };
  }

  function start(target: Element, animationName: string): void {
    const event = new Event('animationstart', { bubbles: true });
    Object.defineProperty(event, 'animationName', { value: animationName });
    target.dispatchEvent(event);
  }

  afterEach(() => {
    setVisibility('visible');
    Reflect.deleteProperty(document, 'getAnimations');
  });

  it('starts each running endless animation at the time origin and leaves the others alone', () => {
    const el = document.createElement('span');
    document.body.append(el);
    const spin = fakeAnimation('spin', Infinity);
    const fadeIn = fakeAnimation('fade-in', 1);
    const pulse = fakeAnimation('pulse', Infinity);
    const paused = fakeAnimation('paused', Infinity, 'paused');
    Object.defineProperty(el, 'getAnimations', { value: () => [spin, fadeIn, pulse, paused] });
    const stop = installSharedBeat();

    for (const name of ['spin', 'fade-in', 'paused']) start(el, name);
    expect([spin, fadeIn, pulse, paused].map((a) => a.startTime)).toEqual([0, 1234, 1234, 1234]);

    stop();
    start(el, 'pulse');
    expect(pulse.startTime).toBe(1234);
    el.remove();
  });

  it('puts the running endless animations back on the beat once the window is shown', () => {
    const running = fakeAnimation('spin', Infinity);
    const stillPaused = fakeAnimation('pulse', Infinity, 'paused');
    const once = fakeAnimation('fade-in', 1);
    Object.defineProperty(document, 'getAnimations', {
      configurable: true,
      value: () => [running, stillPaused, once],
    });
    const stop = installSharedBeat();
    setVisibility('hidden');
    expect(running.startTime).toBe(1234);
    setVisibility('visible');
    expect([running, stillPaused, once].map((a) => a.startTime)).toEqual([0, 1234, 1234]);
    stop();
  });
});
