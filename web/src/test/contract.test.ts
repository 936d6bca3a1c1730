import { contractIssues, recordedAnswer, recordedFixtures, shapeIssues, type Shape } from './contract';
import { FakeShell, malformed, takeContractDrift } from './fakeShell';

const posting: Shape = {
  type: 'object',
  members: {
    listing_id: { type: 'string' },
    facebook_post_url: { type: 'string', optional: true },
    photo_ids: { type: 'array', items: { type: 'string' } },
    posted_at_ms: { type: 'number' },
    port: { type: ['null', 'number'] },
  },
};
const full = { listing_id: '1', photo_ids: ['p'], posted_at_ms: 5, port: 1 };

describe('holding an answer against the recorded shape', () => {
  it.each([
    ['the recorded members', full, []],
    ['an optional member too', { ...full, facebook_post_url: 'u' }, []],
    ['a member that may be null left out', { listing_id: '1', photo_ids: [], posted_at_ms: 5 }, []],
    [
      'a member the program never sends',
      { ...full, facebook_post_id: 'fb-1' },
      ['x.facebook_post_id is a member the program never sends'],
    ],
    [
      'a member the program always sends left out',
      { listing_id: '1', photo_ids: [], port: null },
      ['x.posted_at_ms is missing; the program always sends it'],
    ],
    [
      'a member of another type',
      { ...full, posted_at_ms: '5' },
      ['x.posted_at_ms is a string; the program sends number'],
    ],
    [
      'an array element of another type',
      { ...full, photo_ids: ['p', 7] },
      ['x.photo_ids[1] is a number; the program sends string'],
    ],
    ['no object at all', null, ['x is null or missing; the program sends object']],
  ])('%s', (_name, value, issues) => {
    expect(shapeIssues(posting, value, 'x')).toEqual(issues);
  });
});

describe('the recorded answers', () => {
  it('are there for the commands the page fakes most', () => {
    for (const command of [
      'post_one_listing_via_extension',
      'get_extension_status',
      'fetch_listings',
      'login',
    ])
      expect(recordedFixtures.get(command)?.shape, command).toBeTruthy();
  });

  it('fit their own shapes', () => {
    for (const fixture of recordedFixtures.values())
      for (const answer of fixture.answers)
        expect(contractIssues(fixture.command, answer.value), `${fixture.command}: ${answer.case}`).toEqual(
          [],
        );
  });

  it('never give the marketplace id of a post as facebook_post_id', () => {
    const answer = recordedAnswer<Record<string, unknown>>('post_one_listing_via_extension');
    expect(answer).toHaveProperty('listing_id');
    expect(contractIssues('post_one_listing_via_extension', { ...answer, facebook_post_id: 'fb-1' })).toEqual(
      ['post_one_listing_via_extension.facebook_post_id is a member the program never sends'],
    );
  });

  it('say when the program never answers a command with a value', () => {
    expect(contractIssues('get_sidecar_health', { ok: true })[0]).toMatch(
      /^get_sidecar_health: the program never answers it with a value \(it fails with "Command get_sidecar_health not found"\)$/,
    );
  });
});

describe("the page's fake shell", () => {
  it('refuses a fixed answer the program would not give, naming command, file and member', () => {
    const shell = new FakeShell();
    expect(() =>
      shell.on('post_one_listing_via_extension', { success: true, facebook_post_id: 'fb-1' }),
    ).toThrow(
      /post_one_listing_via_extension given in web\/src\/test\/contract\.test\.ts:\d+[\s\S]*facebook_post_id is a member the program never sends/,
    );
  });

  it('fails the test whose handler answered what the program would not', async () => {
    const shell = new FakeShell().on('get_extension_status', () => ({ connected: true }));
    await shell.invoke('get_extension_status');
    const drift = takeContractDrift();
    expect(drift).toHaveLength(1);
    expect(drift[0]).toMatch(/get_extension_status\.state is missing; the program always sends it/);
  });

  it('lets a deliberately malformed answer through, unwrapped', async () => {
    const shell = new FakeShell().on('get_extension_status', malformed({ connected: 'yes' }));
    await expect(shell.invoke('get_extension_status')).resolves.toEqual({ connected: 'yes' });
    expect(takeContractDrift()).toEqual([]);
  });

  it('leaves shell operations and unrecorded commands alone', async () => {
    const shell = new FakeShell().on('plugin:log|log', { anything: true }).on('open_external', { x: 1 });
    await shell.invoke('plugin:log|log');
    await shell.invoke('open_external');
    expect(takeContractDrift()).toEqual([]);
  });
});
