// The comparison key of brokerage names: spelling, case, office codes and corporate suffixes aside.
const TRAILING_CODE = /\s*\([a-z0-9]+\)\s*$/;
const TRAILING_SUFFIX = /[\s,.]*\b(?:llc|inc|llp|lp|pllc|ltd|co|corp|company|incorporated|limited)\.?$/;

export function normalizeBrokerage(name: unknown): string {
  if (typeof name !== 'string' || name === '') return '';
  let key = name.toLowerCase().trim();
  key = key.replace(TRAILING_CODE, '');
  key = key.replace(TRAILING_SUFFIX, '');
  return key.replace(/\s+/g, ' ').trim();
}

export function sameBrokerage(a: unknown, b: unknown): boolean {
  if (!a || !b) return false;
  const ka = normalizeBrokerage(a);
  return ka !== '' && ka === normalizeBrokerage(b);
}
