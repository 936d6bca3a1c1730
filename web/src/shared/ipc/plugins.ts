// The shell's own operations that the page uses (their keys and answers are listed in shell.ts).
import { shell } from './shell';

export const protectedStorage = {
  async get(key: string): Promise<string | null> {
    const value = await shell().invoke('plugin:protected-storage|get', { key });
    return typeof value === 'string' ? value : null;
  },
  async set(key: string, value: string): Promise<void> {
    await shell().invoke('plugin:protected-storage|set', { key, value });
  },
  async delete(key: string): Promise<void> {
    await shell().invoke('plugin:protected-storage|delete', { key });
  },
};

export type LogLevel = 'trace' | 'debug' | 'info' | 'warn' | 'error';
const LOG_LEVELS: Record<LogLevel, number> = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };

/** Writes one line to the program's log; a failure is only noted in the console. */
export async function shellLog(level: LogLevel, message: string): Promise<void> {
  try {
    await shell().invoke('plugin:log|log', { level: LOG_LEVELS[level], message });
  } catch (error) {
    console.debug('[shell] log sink unavailable:', error);
  }
}

export async function confirmDialog(
  message: string,
  options: { title?: string; kind?: 'info' | 'warning' | 'error' } = {},
): Promise<boolean> {
  const answer = await shell().invoke('plugin:dialog|confirm', { message, ...options });
  return answer === true;
}

/**
 * One file of the shell's key-value store (`plugin:store|…`): opened once with automatic saving and
 * an empty default, then addressed by its resource id. A failed open is tried again on the next call.
 *   load {path, options: {defaults, autoSave}} → rid;  get {rid, key} → [value, exists]
 *   set {rid, key, value} → null;  delete {rid, key} → boolean;  entries {rid} → [[key, value], …]
 */
export interface KeyValueStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<boolean>;
  entries(): Promise<[string, unknown][]>;
}

export function keyValueStore(path: string): KeyValueStore {
  let rid: Promise<number> | null = null;
  const open = (): Promise<number> => {
    if (!rid) {
      rid = shell()
        .invoke('plugin:store|load', { path, options: { defaults: {}, autoSave: true } })
        .then((value) => {
          if (typeof value !== 'number') throw new Error(`Store ${path} answered no resource id`);
          return value;
        });
      rid.catch(() => {
        rid = null;
      });
    }
    return rid;
  };
  return {
    async get(key) {
      const answer = await shell().invoke('plugin:store|get', { rid: await open(), key });
      return Array.isArray(answer) && answer[1] === true ? answer[0] : undefined;
    },
    async set(key, value) {
      await shell().invoke('plugin:store|set', { rid: await open(), key, value });
    },
    async delete(key) {
      return (await shell().invoke('plugin:store|delete', { rid: await open(), key })) === true;
    },
    async entries() {
      const answer = await shell().invoke('plugin:store|entries', { rid: await open() });
      if (!Array.isArray(answer)) throw new Error(`Store ${path} answered unreadable entries`);
      return answer.filter(
        (e): e is [string, unknown] => Array.isArray(e) && e.length === 2 && typeof e[0] === 'string',
      );
    },
  };
}
export const desktopNotifications = {
  async isPermissionGranted(): Promise<boolean> {
    return (await shell().invoke('plugin:notification|is_permission_granted')) === true;
  },
  /** Resolves to "granted", "denied" or "default". */
  async requestPermission(): Promise<string> {
    const answer = await shell().invoke('plugin:notification|request_permission');
    return typeof answer === 'string' ? answer : 'denied';
  },
  async send(notification: { title: string; body: string }): Promise<void> {
    await shell().invoke('plugin:notification|notify', notification);
  },
};

export interface UpdaterFound {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}

export type UpdaterEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data?: { chunkLength?: number } }
  | { event: 'Finished'; data?: unknown };

let nextUpdaterChannel = 1;

export const shellUpdater = {
  /** The newer version that the update server offers, or null. */
  async check(options: { headers?: Record<string, string>; timeout?: number }): Promise<UpdaterFound | null> {
    const answer = await shell().invoke('plugin:updater|check', { ...options });
    if (!answer || typeof answer !== 'object') return null;
    const found = answer as Partial<UpdaterFound>;
    return typeof found.version === 'string' ? (found as UpdaterFound) : null;
  },
  /** Downloads and installs `version`; progress arrives as events on a channel of this call. */
  async downloadAndInstall(
    version: string,
    onEvent: (event: UpdaterEvent) => void,
    options: { headers?: Record<string, string> } = {},
  ): Promise<void> {
    const channel = `updater://progress/${nextUpdaterChannel++}`;
    const unlisten = await shell().listen(channel, (payload) => onEvent(payload as UpdaterEvent));
    try {
      await shell().invoke('plugin:updater|download_and_install', { version, channel, ...options });
    } finally {
      unlisten();
    }
  },
};
