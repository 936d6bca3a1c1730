import {
  readStoredSession,
  readStoredSessionText,
  removeStoredSession,
  resetStoredSessionForTests,
  startStoredSessionRead,
  takeStoredSessionText,
  writeStoredSession,
  type StoredSessionBackend,
} from './storedSession';

class FakeProtectedStorage implements StoredSessionBackend {
  values = new Map<string, string>();
  failing = false;
  gets = 0;
  async get(key: string) {
    this.gets++;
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

  describe('the read begun at page start', () => {
    const stored = JSON.stringify({ access_token: 'a', refresh_token: 'r', user: { id: 'u' } });
    const cases: {
      name: string;
      between: () => Promise<unknown>;
      taken: string | null;
      gets: number;
    }[] = [
      {
        name: 'is what the restore takes, with no second lookup',
        between: async () => {},
        taken: stored,
        gets: 1,
      },
      {
        name: 'gives way to a write made before it is taken',
        between: () => writeStoredSession({ access_token: 'b' }),
        taken: JSON.stringify({ access_token: 'b' }),
        gets: 2,
      },
      {
        name: 'gives way to a removal made before it is taken',
        between: () => removeStoredSession(),
        taken: null,
        gets: 2,
      },
    ];
    it.each(cases)('$name', async ({ between, taken, gets }) => {
      protectedStorage.values.set('tq_session', stored);
      startStoredSessionRead();
      startStoredSessionRead();
      await between();
      await expect(takeStoredSessionText()).resolves.toBe(taken);
      expect(protectedStorage.gets).toBe(gets);
    });

    it('is taken once: a later take reads anew', async () => {
      startStoredSessionRead();
      await expect(takeStoredSessionText()).resolves.toBeNull();
      protectedStorage.values.set('tq_session', stored);
      await expect(takeStoredSessionText()).resolves.toBe(stored);
      expect(protectedStorage.gets).toBe(2);
    });

    it('moves a web-storage session like any first read', async () => {
      localStorage.setItem('tq_session', stored);
      startStoredSessionRead();
      await expect(takeStoredSessionText()).resolves.toBe(stored);
      expect(localStorage.getItem('tq_session')).toBeNull();
      expect(protectedStorage.values.get('tq_session')).toBe(stored);
    });
  });
});
