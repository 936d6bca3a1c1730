import { EventLogger, type EventLoggerDeps, type EventRow } from './eventLogger';

const SESSION = '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11';
const ENTITY = 'A6F1C1B7-0F4E-4C8A-9A55-2F9F7F0D3A11';

function setup(token: string | null = 'tok') {
  const fetchMock = vi.fn(async () => new Response('', { status: 201 }));
  const beacons: { url: string; rows: EventRow[] }[] = [];
  const deps: EventLoggerDeps = {
    storage: () => localStorage,
    fetch: fetchMock as unknown as typeof fetch,
    sendBeacon: (url, body) => {
      void body.text().then((t) => beacons.push({ url, rows: JSON.parse(t) as EventRow[] }));
      return true;
    },
    backendUrl: () => 'https://project.example',
  };
  const logger = new EventLogger(deps);
  if (token !== null) logger.init('user-1', SESSION, token, 'anon key');
  return { logger, fetchMock, beacons };
}

const buffer = (): EventRow[] => JSON.parse(localStorage.getItem('tq_event_buffer') ?? '[]') as EventRow[];

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

describe('EventLogger', () => {
  it('does nothing before init', () => {
    const { logger } = setup(null);
    logger.log('page.viewed', 'page', '/');
    logger.captureError('posting.submit', new Error('x'));
    expect(buffer()).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith(
      '[EventLogger] pre-init error in posting.submit:',
      expect.any(Error),
    );
  });

  it('builds rows with UUID entities, and moves other ids to metadata.entity_id_raw', () => {
    const { logger } = setup();
    logger.log('listing.deleted', 'listing', ENTITY, { n: 1 });
    logger.log('listing.deleted', 'listing', 'abc-123');
    const [a, b] = buffer();
    expect(a).toMatchObject({
      user_id: 'user-1',
      session_id: SESSION,
      action: 'listing.deleted',
      entity_type: 'listing',
      entity_id: ENTITY,
      metadata: { n: 1 },
      app_version: '1.2.84',
    });
    expect(b).not.toHaveProperty('entity_id');
    expect(b!.metadata).toEqual({ entity_id_raw: 'abc-123' });
  });

  it('gives each row a fresh session id when the one given is not a UUID', () => {
    const { logger } = setup();
    logger.init('user-1', 'not-a-uuid', 'tok');
    logger.log('a');
    logger.log('b');
    const [a, b] = buffer();
    expect(a!.session_id).toMatch(/^[0-9a-f-]{36}$/);
    expect(a!.session_id).not.toBe(b!.session_id);
  });

  it('flushes at once at the 50th row with the backend headers, emptying the buffer', async () => {
    const { logger, fetchMock } = setup();
    for (let i = 0; i < 49; i++) logger.log('x');
    expect(fetchMock).not.toHaveBeenCalled();
    logger.log('x');
    await vi.advanceTimersByTimeAsync(0);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('https://project.example/rest/v1/event_log');
    expect(init.headers).toEqual({
      apikey: 'anon key',
      Authorization: 'Bearer tok',
      'Content-Type': 'application/json',
      Prefer: 'return=minimal',
    });
    expect(JSON.parse(init.body as string)).toHaveLength(50);
    expect(buffer()).toEqual([]);
  });

  it('flushes every 30 seconds', async () => {
    const { logger, fetchMock } = setup();
    logger.log('x');
    await vi.advanceTimersByTimeAsync(29_999);
    expect(fetchMock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('keeps at most 500 rows, dropping the oldest', () => {
    const { logger } = setup(null);
    logger.init('user-1', SESSION, '', 'k');
    for (let i = 0; i < 501; i++) logger.log(`a${i}`);
    const rows = buffer();
    expect(rows).toHaveLength(500);
    expect(rows[0]!.action).toBe('a1');
  });

  it('drops a batch that the backend refuses with 401, and logs it', async () => {
    const { logger, fetchMock } = setup();
    fetchMock.mockResolvedValueOnce(new Response('{"message":"JWT expired"}', { status: 401 }));
    logger.log('x');
    await logger.flush();
    expect(buffer()).toEqual([]);
    expect(console.warn).toHaveBeenCalledWith(
      '[EventLogger] Flush failed:',
      401,
      '{"message":"JWT expired"}',
      '— dropping',
      1,
      'events',
    );
  });

  it('keeps the rows when no access token is known', async () => {
    const { logger, fetchMock, beacons } = setup(null);
    logger.init('user-1', SESSION, '');
    logger.log('x');
    await logger.flush();
    logger.flushSync();
    expect(fetchMock).not.toHaveBeenCalled();
    expect(beacons).toEqual([]);
    expect(buffer()).toHaveLength(1);
  });

  it('sends the rest by beacon on destroy, with the key in the address', async () => {
    const { logger, beacons } = setup();
    logger.log('x');
    logger.destroy();
    await vi.advanceTimersByTimeAsync(0);
    expect(beacons).toHaveLength(1);
    expect(beacons[0]!.url).toBe('https://project.example/rest/v1/event_log?apikey=anon%20key');
    expect(beacons[0]!.rows).toHaveLength(1);
    expect(buffer()).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rate-limits errors per scope: five logged, one notice, then silence until a minute has passed', () => {
    const { logger } = setup();
    for (let i = 0; i < 7; i++) logger.captureError('posting.submit', new Error(`e${i}`));
    logger.captureError('sync.runScan', 'other scope');
    let actions = buffer().map((r) => r.action);
    expect(actions).toEqual([
      'error',
      'error',
      'error',
      'error',
      'error',
      'error_capture_rate_limited',
      'error',
    ]);
    expect(buffer()[5]!.metadata).toMatchObject({ scope: 'posting.submit', errors_in_window: 6 });
    // The periodic flush empties the buffer meanwhile; only the new window's row is left.
    vi.advanceTimersByTime(60_001);
    logger.captureError('posting.submit', new Error('again'));
    actions = buffer().map((r) => r.action);
    expect(actions).toEqual(['error']);
    expect(buffer()[0]!.metadata).toMatchObject({ message: 'again' });
  });

  it.each([
    [new TypeError('boom'), 'boom'],
    ['plain text', 'plain text'],
    [{ code: 42 }, '{"code":42}'],
    [17, '17'],
  ])('records the message of %s', (error, message) => {
    const { logger } = setup();
    logger.captureError('window.error', error, { filename: 'a.js' });
    expect(buffer()[0]!.metadata).toMatchObject({
      scope: 'window.error',
      message,
      context: { filename: 'a.js' },
    });
  });

  it('writes "(non-serializable error)" for an object that cannot be written', () => {
    const { logger } = setup();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    logger.captureError('window.error', cyclic);
    expect(buffer()[0]!.metadata).toMatchObject({ message: '(non-serializable error)' });
  });
});
