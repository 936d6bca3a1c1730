import { subscribeEvent } from '../ipc/events';

/**
 * Offers a file the page made as a download. In the real window the shell saves it in the Downloads
 * folder and answers "download-finished" or "download-failed"; a browser saves it itself and answers
 * nothing.
 */

export const DOWNLOAD_FINISHED = 'download-finished';
export const DOWNLOAD_FAILED = 'download-failed';

export interface DownloadFinished {
  suggestedName: string;
  fileName: string;
  path: string;
}
export interface DownloadFailed {
  suggestedName: string;
  error: string;
}

export type DownloadNotice = (message: string, type: 'success' | 'error') => void;

// The shell reads the data when the download starts; a browser that reports nothing gets this long.
const KEEP_URL_MS = 60_000;

interface Pending {
  notify: DownloadNotice;
  release: () => void;
}

const pending = new Map<string, Pending[]>();
let lastNotify: DownloadNotice | null = null;
let listening: Promise<void> | null = null;

export function savedMessage({ fileName, path }: DownloadFinished): string {
  const tail = `/${fileName}`;
  const folder = path.endsWith(tail) ? path.slice(0, -tail.length) || '/' : path;
  return `Saved ${fileName} to ${folder}`;
}

export function failedMessage(outcome: DownloadFailed): string {
  return `Could not save ${outcome.suggestedName || 'the file'}: ${outcome.error}`;
}

// Two downloads of one name settle in the order they were started.
function settle(name: string, message: string, type: 'success' | 'error'): void {
  const queue = pending.get(name);
  const first = queue?.shift();
  if (queue && queue.length === 0) pending.delete(name);
  if (first) first.release();
  // An outcome that matches none is still shown.
  (first?.notify ?? lastNotify)?.(message, type);
}

function listen(): Promise<void> {
  listening ??= Promise.all([
    subscribeEvent<DownloadFinished>(DOWNLOAD_FINISHED, (p) =>
      settle(p.suggestedName, savedMessage(p), 'success'),
    ),
    subscribeEvent<DownloadFailed>(DOWNLOAD_FAILED, (p) =>
      settle(p.suggestedName, failedMessage(p), 'error'),
    ),
  ]).then(
    () => undefined,
    // Without a shell the browser saves the file and tells the user itself.
    () => undefined,
  );
  return listening;
}

/** Saves `data` as `fileName`; `notify` hears where it went or why it did not. */
export async function saveFile(data: Blob, fileName: string, notify: DownloadNotice): Promise<void> {
  lastNotify = notify;
  // The outcome must not arrive before anyone listens.
  await listen();
  const url = URL.createObjectURL(data);
  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    URL.revokeObjectURL(url);
  };
  setTimeout(release, KEEP_URL_MS);
  const queue = pending.get(fileName) ?? [];
  queue.push({ notify, release });
  pending.set(fileName, queue);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
}

/** The bytes of a `data:` address (a canvas export) as a Blob, without a fetch the page's policy refuses. */
export function dataUrlBlob(dataUrl: string): Blob {
  const comma = dataUrl.indexOf(',');
  const head = dataUrl.slice(5, comma);
  const body = dataUrl.slice(comma + 1);
  const type = head.split(';')[0] ?? '';
  if (!head.endsWith(';base64')) return new Blob([decodeURIComponent(body)], { type });
  const text = atob(body);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  return new Blob([bytes], { type });
}
