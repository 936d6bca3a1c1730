import {
  readStoredSession,
  readStoredSessionText,
  removeStoredSession,
  resetStoredSessionForTests,
  writeStoredSession,
  type StoredSessionBackend,
} from './storedSession';

class FakeProtectedStorage implements StoredSessionBackend {
  values = new Map<string, string>();
  failing = false;
  async get(key: string) {
    if (this.failing) throw 'not supported yet: plugin:protected-storage|get';
    return this.values.get(key) ?? null;
  }
  async set(key: string, value: string) {
    if (this.failing) throw 'not supported yet: plugin:protected-storage|set';
    this.values.set(key, value);
  }
  async delete(key: string) {
    if (this.failing) throw 'not supported yet: plugin:protected-storage|delete';
    this.values.delete(key);
  }
}

let protectedStorage: FakeProtectedStorage;
beforeEach(() => {
  localStorage.clear();
  protectedStorage = new FakeProtectedStorage();
  resetStoredSessionForTests(protectedStorage);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('stored session', () => {
  it('keeps the record in protected storage only, never in web storage', async () => {
    await writeStoredSession({ access_token: 'a', refresh_token: 'r', user: { id: 'u' } });
    expect(JSON.parse(protectedStorage.values.get('tq_session')!)).toMatchObject({ refresh_token: 'r' });
    expect(localStorage.getItem('tq_session')).toBeNull();
    await expect(readStoredSession()).resolves.toMatchObject({ access_token: 'a' });
    await removeStoredSession();
    await expect(readStoredSession()).resolves.toBeNull();
  });

  it('moves a web-storage session into protected storage once and removes it from web storage', async () => {
    localStorage.setItem(
      'tq_session',
      JSON.stringify({ access_token: 'old', refresh_token: 'r', user: { id: 'u' } }),
    );
    await expect(readStoredSession()).resolves.toMatchObject({ access_token: 'old' });
    expect(localStorage.getItem('tq_session')).toBeNull();
    expect(protectedStorage.values.has('tq_session')).toBe(true);
    // Only at start: a later web-storage record is not read.
    localStorage.setItem('tq_session', JSON.stringify({ access_token: 'later' }));
    await expect(readStoredSession()).resolves.toMatchObject({ access_token: 'old' });
  });

  it('keeps the session in memory when protected storage is unavailable, and still clears web storage', async () => {
    protectedStorage.failing = true;
    localStorage.setItem(
      'tq_session',
      JSON.stringify({ access_token: 'old', refresh_token: 'r', user: { id: 'u' } }),
    );
    await expect(readStoredSession()).resolves.toMatchObject({ access_token: 'old' });
    expect(localStorage.getItem('tq_session')).toBeNull();
    await writeStoredSession({ access_token: 'new' });
    await expect(readStoredSession()).resolves.toMatchObject({ access_token: 'new' });
    expect(localStorage.getItem('tq_session')).toBeNull();
    await removeStoredSession();
    await expect(readStoredSessionText()).resolves.toBeNull();
  });

  it('reads an unreadable record as none', async () => {
    protectedStorage.values.set('tq_session', '{not json');
    await expect(readStoredSession()).resolves.toBeNull();
    await expect(readStoredSessionText()).resolves.toBe('{not json');
  });
});
