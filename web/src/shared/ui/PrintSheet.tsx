import type { ReactNode } from 'react';
import { createPortal } from 'react-dom';

import './printSheet.css';

/**
 * What `printSheet` prints. The window cannot open a second window to print from, so the page prints
 * itself with everything but this sheet hidden.
 */
export function PrintSheet({ children }: { children: ReactNode }) {
  return createPortal(<div className="print-sheet">{children}</div>, document.body);
}

/** Prints the mounted print sheet; `title` names the print job. */
export async function printSheet(title: string): Promise<void> {
  const images = [...document.querySelectorAll<HTMLImageElement>('.print-sheet img')];
  // A card without its picture is not worth the paper.
  await Promise.all(
    images.map((img) => (typeof img.decode === 'function' ? img.decode().catch(() => undefined) : undefined)),
  );
  const previous = document.title;
  document.title = title;
  try {
    window.print();
  } finally {
    document.title = previous;
  }
}
