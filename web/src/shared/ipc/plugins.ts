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
