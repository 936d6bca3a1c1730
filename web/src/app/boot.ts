// Start-up steps that precede the component tree.
import { STORED_KEYS } from '../shared/stores/storedKeys';

function store(record: object): void {
  try {
    localStorage.setItem(STORED_KEYS.lastJsError, JSON.stringify(record));
  } catch {
    // Recording the error must never raise another.
  }
}

/** Records uncaught script errors in the console and under `tq_last_js_error`. */
export function installUncaughtErrorCapture(target: Window = window): void {
  target.addEventListener('error', (event: ErrorEvent) => {
    try {
      const stack = event.error instanceof Error ? (event.error.stack ?? '') : '';
      console.error(`[JS ERROR] ${event.message} at ${event.filename}:${event.lineno}:${event.colno}`, stack);
      store({
        message: event.message,
        file: event.filename,
        line: event.lineno,
        col: event.colno,
        stack,
        time: new Date().toISOString(),
      });
    } catch {
      // Swallowed on purpose.
    }
  });
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    try {
      const reason: unknown = event.reason;
      const message = reason instanceof Error ? reason.message : String(reason);
      console.error(`[JS UNHANDLED REJECTION] ${message}`);
      store({
        message,
        stack: reason instanceof Error ? (reason.stack ?? '') : '',
        time: new Date().toISOString(),
      });
    } catch {
      // Swallowed on purpose.
    }
  });
}

/** Root class present while the window is hidden or minimised: the style sheet pauses every animation. */
export const HIDDEN_CLASS = 'tq-hidden';

/** Keeps `HIDDEN_CLASS` on the root element in step with the document's visibility. */
export function installHiddenPause(doc: Document = document): () => void {
  const sync = (): void => {
    doc.documentElement.classList.toggle(HIDDEN_CLASS, doc.visibilityState === 'hidden');
  };
  sync();
  doc.addEventListener('visibilitychange', sync);
  return () => {
    doc.removeEventListener('visibilitychange', sync);
  };
}

/**
 * The page's beat. Every change to what the window shows wakes its frame clock for a good part of a
 * second, so the endless animations and the clocks that count seconds change on the same beat and
 * share that wake.
 */
export const BEAT_MS = 1000;

/** Milliseconds from now to the first beat at least `ms` away. */
export function msToBeatAfter(ms: number, now: number = performance.now()): number {
  return Math.ceil((now + ms) / BEAT_MS) * BEAT_MS - now;
}

function putOnBeat(animation: Animation): void {
  if (animation.playState === 'running' && animation.effect?.getTiming().iterations === Infinity)
    animation.startTime = 0;
}

/**
 * Puts each endless animation on the beat, all counting from the document's time origin: as it starts,
 * and again once the window is shown, since a pause while it was hidden moves each one off the beat.
 * Install it after `installHiddenPause`, so that the shown page's animations run again first.
 */
export function installSharedBeat(doc: Document = document): () => void {
  const started = (event: Event): void => {
    const name = (event as AnimationEvent).animationName;
    const target = event.target as Element | null;
    if (!target || typeof target.getAnimations !== 'function') return;
    for (const animation of target.getAnimations())
      if ((animation as CSSAnimation).animationName === name) putOnBeat(animation);
  };
  // Asking for the animations brings their styles up to date: the resumed ones read as running.
  const shown = (): void => {
    if (doc.visibilityState === 'visible' && typeof doc.getAnimations === 'function')
      doc.getAnimations().forEach(putOnBeat);
  };
  doc.addEventListener('animationstart', started, true);
  doc.addEventListener('visibilitychange', shown);
  return () => {
    doc.removeEventListener('animationstart', started, true);
    doc.removeEventListener('visibilitychange', shown);
  };
}
