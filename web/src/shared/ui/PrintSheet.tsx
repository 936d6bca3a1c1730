import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

import { subscribeEvent } from '../ipc/events';
import './printSheet.css';

/**
 * What `printSheet` prints. The window cannot open a second window to print from, so the page prints
 * itself with everything but this sheet hidden.
 */
export function PrintSheet({ children }: { children: ReactNode }) {
  return createPortal(<div className="print-sheet">{children}</div>, document.body);
}

// In the real window the shell tells how a print ended; a browser prints by itself and says nothing.
export const PRINT_FINISHED = 'print-finished';
export const PRINT_FAILED = 'print-failed';

export interface PrintFailed {
  error: string;
  cancelled: boolean;
}

export type PrintNotice = (message: string, type: 'success' | 'error' | 'info') => void;

export function printedMessage(title: string): string {
  return `Printed “${title}”`;
}

export function notPrintedMessage(title: string, outcome: PrintFailed): string {
  return outcome.cancelled
    ? `Printing of “${title}” was cancelled`
    : `Could not print “${title}”: ${outcome.error}`;
}

// One print at a time: the print dialog holds the window until it is done.
let waiting: { title: string; notify: PrintNotice } | null = null;
let listening: Promise<void> | null = null;

function settle(message: (title: string) => string, type: 'success' | 'error' | 'info'): void {
  const print = waiting;
  waiting = null;
  if (print) print.notify(message(print.title), type);
}

function listen(): Promise<void> {
  listening ??= Promise.all([
    subscribeEvent(PRINT_FINISHED, () => settle(printedMessage, 'success')),
    subscribeEvent<PrintFailed>(PRINT_FAILED, (p) =>
      settle((title) => notPrintedMessage(title, p), p.cancelled ? 'info' : 'error'),
    ),
  ]).then(
    () => undefined,
    () => undefined,
  );
  return listening;
}

/** Prints the mounted print sheet; `title` names the print job, `notify` hears how it ended. */
export async function printSheet(title: string, notify?: PrintNotice): Promise<void> {
  // The outcome must not arrive before anyone listens.
  await listen();
  const images = [...document.querySelectorAll<HTMLImageElement>('.print-sheet img')];
  // A card without its picture is not worth the paper.
  await Promise.all(
    images.map((img) => (typeof img.decode === 'function' ? img.decode().catch(() => undefined) : undefined)),
  );
  waiting = notify ? { title, notify } : null;
  const previous = document.title;
  document.title = title;
  try {
    window.print();
  } finally {
    document.title = previous;
  }
}
