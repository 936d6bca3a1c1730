import { queryRetryDelay, shouldRetryQuery } from './queryClient';

describe('query retries', () => {
  it.each([
    [0, 'Network error: timeout', true],
    [2, 'Network error: timeout', true],
    [3, 'Network error: timeout', false],
    [0, 'HTTP 401', false],
    [0, new Error('Forbidden'), false],
    [0, 'Failed to fetch listings page: 404 not found', false],
    [0, 'Failed: 408 request timeout', true],
    [0, 'Failed: 429 too many', true],
    [0, 'Failed: 500', true],
  ])('after %i failures of %s: %s', (count, error, expected) => {
    expect(shouldRetryQuery(count, error)).toBe(expected);
  });

  it('wait twice as long each time, at most 30 s', () => {
    expect([0, 1, 2, 5, 10].map(queryRetryDelay)).toEqual([1000, 2000, 4000, 30_000, 30_000]);
  });
});
