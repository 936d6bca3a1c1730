// A listing as the store keeps it: the backend's columns plus the page's own fields. Values come
// from outside, so every field is read defensively.
export type ListingRecord = Record<string, unknown> & { id?: unknown };

export function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function numberOf(value: unknown): number {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

export function idOf(listing: ListingRecord): string {
  const id = listing.id;
  if (typeof id === 'string') return id;
  if (typeof id === 'number') return String(id);
  return '';
}
