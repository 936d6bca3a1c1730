// The stored session lives in the platform's protected storage, never in web storage. When protected
// storage cannot be reached the record is kept in memory for this page load only.
import { protectedStorage } from '../ipc/plugins';
import { STORED_KEYS } from '../stores/storedKeys';

export const STORED_SESSION_KEY = STORED_KEYS.session;

export interface StoredSessionBackend {
  get(key: string): Promise<string | null>;
  set(key: string, value: string): Promise<void>;
  delete(key: string): Promise<void>;
}

let backend: StoredSessionBackend = protectedStorage;
let memoryCopy: string | null = null;
let migrationDone = false;
// The read begun at page start, until the session restore takes it; a write or removal drops it.
let earlyRead: Promise<string | null> | null = null;

/** Tests hand in their own protected storage and start from a clean slate. */
export function resetStoredSessionForTests(fake?: StoredSessionBackend): void {
  backend = fake ?? protectedStorage;
  memoryCopy = null;
  migrationDone = false;
  earlyRead = null;
}

// A session left in web storage by an older page is moved once into protected storage. It leaves web
// storage in every case, so the tokens never stay there in clear.
async function migrateFromWebStorage(): Promise<void> {
  if (migrationDone) return;
  migrationDone = true;
  let legacy: string | null;
  try {
    legacy = localStorage.getItem(STORED_SESSION_KEY);
    if (legacy !== null) localStorage.removeItem(STORED_SESSION_KEY);
  } catch {
    return;
  }
  if (legacy === null) return;
  memoryCopy = legacy;
  try {
    await backend.set(STORED_SESSION_KEY, legacy);
  } catch (error) {
    console.warn('[session] protected storage unavailable — moved session kept in memory only:', error);
  }
}

/** The stored record's text, or null when there is none. */
export async function readStoredSessionText(): Promise<string | null> {
  await migrateFromWebStorage();
  try {
    const text = await backend.get(STORED_SESSION_KEY);
    return text ?? memoryCopy;
  } catch (error) {
    if (memoryCopy === null) console.warn('[session] protected storage unavailable:', error);
    return memoryCopy;
  }
}

/**
 * Begins reading the stored record before the component tree is built, which waits for it a moment:
 * the first screen depends on it. Answers the read.
 */
export function startStoredSessionRead(): Promise<string | null> {
  earlyRead ??= readStoredSessionText();
  return earlyRead;
}

/** The record's text from the read begun at page start, taken once; otherwise a read of its own. */
export function takeStoredSessionText(): Promise<string | null> {
  const pending = earlyRead;
  earlyRead = null;
  return pending ?? readStoredSessionText();
}

/** The stored record, or null when there is none or it does not parse. */
export async function readStoredSession(): Promise<Record<string, unknown> | null> {
  const text = await readStoredSessionText();
  if (text === null) return null;
  try {
    const parsed: unknown = JSON.parse(text);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

export async function writeStoredSession(record: object): Promise<void> {
  const text = JSON.stringify(record);
  memoryCopy = text;
  earlyRead = null;
  try {
    await backend.set(STORED_SESSION_KEY, text);
  } catch (error) {
    console.warn('[session] protected storage unavailable — session kept in memory only:', error);
  }
}

export async function removeStoredSession(): Promise<void> {
  memoryCopy = null;
  earlyRead = null;
  try {
    await backend.delete(STORED_SESSION_KEY);
  } catch (error) {
    console.warn('[session] could not remove the stored session:', error);
  }
}
