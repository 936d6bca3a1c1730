import { HIDDEN_CLASS, installHiddenPause } from './boot';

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
