import {
  checkStatus,
  hasPostingHistory,
  INITIAL_STATUS,
  type OnboardingStatus,
  type StatusProbes,
} from './onboardingStatus';
import { notesFor } from './releaseNotes';

async function statusAfter(probes: StatusProbes): Promise<OnboardingStatus> {
  let status = { ...INITIAL_STATUS };
  await checkStatus(probes, (change) => (status = { ...status, ...change }));
  return status;
}

const fail = async (): Promise<never> => {
  throw 'Extension not connected';
};

describe('onboarding status check', () => {
  it.each([
    ['extension missing', { extensionStatus: async () => ({ connected: false }) }, [false, false, false]],
    ['extension probe failing', { extensionStatus: fail }, [false, false, false]],
    ['logged in', { fbSession: async () => ({ loggedIn: true }) }, [true, true, false]],
    [
      'no session, no error',
      { fbSession: async () => ({ loggedIn: false, error: null }) },
      [true, false, false],
    ],
    [
      'no session, with error',
      { fbSession: async () => ({ loggedIn: false, error: 'timeout' }) },
      [true, false, true],
    ],
    ['session check failing', { fbSession: fail }, [true, false, true]],
  ] as const)('%s', async (_name, override, [ext, fb, failed]) => {
    const probes: StatusProbes = {
      extensionStatus: async () => ({ connected: true }),
      fbSession: async () => ({ loggedIn: false }),
      ...override,
    };
    const s = await statusAfter(probes);
    expect([s.extensionConnected, s.fbLoggedIn, s.fbCheckFailed]).toEqual([ext, fb, failed]);
    expect([s.extensionChecking, s.fbChecking]).toEqual([false, false]);
  });

  it.each([
    [null, false],
    ['[]', false],
    ['[{"id":1}]', true],
    ['{"not":"a list"}', false],
    ['{broken', false],
  ])('posting history %j counts as posted: %s', (stored, posted) => {
    if (stored === null) localStorage.removeItem('tq_posting_history');
    else localStorage.setItem('tq_posting_history', stored);
    expect(hasPostingHistory()).toBe(posted);
  });

  it('the running release has only the fallback note', () => {
    expect(notesFor('1.2.84')).toEqual(['Stability + reliability fixes under the hood.']);
    expect(notesFor('1.2.42')).toHaveLength(9);
  });
});
