/// <reference types="vite/client" />
// The program's answers as it really gives them, recorded from the program itself into
// e2e/contract/<command>.json (tools/record_answers). Every fake answer of the page's tests is held
// against them: a member the program never sends, one it always sends that the fake leaves out, or a
// value of another JSON type fails the test that gave it.

export interface Shape {
  type: string | string[];
  members?: Record<string, MemberShape>;
  items?: Shape;
}
export type MemberShape = Shape & { optional?: boolean };

export interface RecordedFixture {
  command: string;
  shape: Shape | null;
  // A long list keeps its first elements; `more_elements` counts the rest.
  answers: { case: string; args: unknown; value: unknown; more_elements?: number }[];
  errors: { case: string; args: unknown; error: string }[];
}

const files = import.meta.glob<RecordedFixture>('../../e2e/contract/*.json', {
  eager: true,
  import: 'default',
});

export const recordedFixtures: ReadonlyMap<string, RecordedFixture> = new Map(
  Object.values(files).map((f) => [f.command, f]),
);

function typeOf(value: unknown): string {
  if (value === null || value === undefined) return 'null';
  if (Array.isArray(value)) return 'array';
  return typeof value;
}

function typesOf(shape: Shape): string[] {
  return Array.isArray(shape.type) ? shape.type : [shape.type];
}

/** How `value` departs from `shape`, one line per member, each naming the member's path. */
export function shapeIssues(shape: Shape, value: unknown, path: string): string[] {
  const types = typesOf(shape);
  const actual = typeOf(value);
  if (!types.includes(actual))
    return [
      `${path} is ${actual === 'null' ? 'null or missing' : `a ${actual}`}; the program sends ${types.join(' or ')}`,
    ];
  const issues: string[] = [];
  if (actual === 'object' && shape.members) {
    const object = value as Record<string, unknown>;
    for (const key of Object.keys(object)) {
      const member = shape.members[key];
      if (!member) {
        issues.push(`${path}.${key} is a member the program never sends`);
        continue;
      }
      // The page reads an absent member and a null one alike.
      if (object[key] === null && member.optional) continue;
      issues.push(...shapeIssues(member, object[key], `${path}.${key}`));
    }
    for (const [key, member] of Object.entries(shape.members)) {
      if (key in object || member.optional || typesOf(member).includes('null')) continue;
      issues.push(`${path}.${key} is missing; the program always sends it`);
    }
  }
  if (actual === 'array' && shape.items) {
    (value as unknown[]).forEach((item, i) =>
      issues.push(...shapeIssues(shape.items!, item, `${path}[${i}]`)),
    );
  }
  return issues;
}

/** The ways a fake's answer to `command` differs from the program's; none for unrecorded commands. */
export function contractIssues(command: string, value: unknown): string[] {
  const fixture = recordedFixtures.get(command);
  if (!fixture) return [];
  if (!fixture.shape) {
    const error = fixture.errors[0]?.error ?? '';
    return [`${command}: the program never answers it with a value (it fails with "${error}")`];
  }
  // One line per member, however many elements of an array share the fault.
  const lines = shapeIssues(fixture.shape, value, command).map((i) => i.replace(/\[\d+\]/g, '[]'));
  return [...new Set(lines)];
}

/** The test file and line that registered a fake: the first stack frame outside the fakes themselves. */
export function fakeSite(): string {
  const frames = (new Error().stack ?? '').split('\n').slice(1);
  for (const frame of frames) {
    const at = /\(?((?:\/|file:)[^()]+?):(\d+):\d+\)?\s*$/.exec(frame);
    if (!at) continue;
    const file = at[1]!.replace(/^file:\/\//, '');
    if (/\/(contract|fakeShell|harness)\.ts$/.test(file) || file.includes('/node_modules/')) continue;
    return `${file.replace(/^.*\/web\//, 'web/')}:${at[2]}`;
  }
  return 'an unknown test file';
}

/** The text a drifted fake fails with. */
export function driftMessage(command: string, site: string, issues: readonly string[]): string {
  return (
    `The fake answer to ${command} given in ${site} is not what the program answers:\n` +
    issues.map((i) => `  - ${i}`).join('\n') +
    `\n(recorded in web/e2e/contract/${command}.json)`
  );
}

/** A copy of the program's recorded answer to `command` (the first, or the one of `caseName`). */
export function recordedAnswer<T = Record<string, unknown>>(command: string, caseName?: string): NoInfer<T> {
  const fixture = recordedFixtures.get(command);
  const answer = fixture?.answers.find((a) => caseName === undefined || a.case === caseName);
  if (!answer) throw new Error(`No recorded answer of ${command}${caseName ? ` for "${caseName}"` : ''}`);
  return structuredClone(answer.value) as T;
}

/** The program's recorded error text of `command` for `caseName`. */
export function recordedError(command: string, caseName: string): string {
  const error = recordedFixtures.get(command)?.errors.find((e) => e.case === caseName);
  if (!error) throw new Error(`No recorded error of ${command} for "${caseName}"`);
  return error.error;
}

/** The program's answer to get_extension_status, with the extension connected or not. */
export function extensionStatus(connected: boolean): Record<string, unknown> {
  return recordedAnswer('get_extension_status', connected ? 'the extension connected' : 'no extension');
}

/** The program's backend settings, with some of the test's own. */
export function backendConfig(own: Record<string, string> = {}): Record<string, unknown> {
  return { ...recordedAnswer<Record<string, unknown>>('get_config'), ...own };
}

/** A listing row of the test's own with the members the program sends with every row of fetch_listings. */
export function listingRow<T extends Record<string, unknown>>(own: T): Record<string, unknown> & T {
  // Every row the program answers passed its filters on status, category and state.
  return {
    status: 'A',
    listing_category: 'Residential',
    state_region: 'AZ',
    list_date: '2026-03-02',
    ...own,
  };
}

/** A marketplace row of the test's own with the members every row of fetch_facebook_listings has. */
export function marketplaceRow<T extends Record<string, unknown>>(own: T): Record<string, unknown> & T {
  return {
    id: 1,
    user_id: '6f1c1b7e-0f4e-4c8a-9a55-2f9f7f0d3a11',
    created_at: '2026-03-03T16:00:00Z',
    ...own,
  };
}

/** An extension's reply as the program hands it on: the reply's action and request id, and `fields`. */
export function extensionReply(command: string, fields: Record<string, unknown>): Record<string, unknown> {
  const { action, requestId } = recordedAnswer<{ action: string; requestId: string }>(command);
  return { action, requestId, ...fields };
}

/** Rows of the test's own, each with the members the program sends with every row of fetch_listings. */
export function withListingColumns(rows: readonly Record<string, unknown>[]): Record<string, unknown>[] {
  return rows.map((row) => listingRow(row));
}

const MALFORMED = Symbol('malformed');

/**
 * An answer the program's recordings do not hold, given on purpose (a test of the page's defence
 * against a bad answer, or an answer the stand-ins cannot give); the contract check lets it through.
 */
export function malformed(value: unknown): unknown {
  return { [MALFORMED]: value };
}

/** The answer a fake gives, and whether it is to be held against the recordings. */
export function unwrapAnswer(value: unknown): { value: unknown; checked: boolean } {
  if (value && typeof value === 'object' && MALFORMED in value)
    return { value: (value as Record<symbol, unknown>)[MALFORMED], checked: false };
  return { value, checked: true };
}
