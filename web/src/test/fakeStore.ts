// The shell's key-value store plugin, in memory, on a FakeShell: one Map per store file.
import type { FakeShell } from './fakeShell';

export interface FakeStoreFiles {
  files: Map<string, Map<string, unknown>>;
  file(path: string): Map<string, unknown>;
}

export function addFakeStore(shell: FakeShell): FakeStoreFiles {
  const files = new Map<string, Map<string, unknown>>();
  const byRid = new Map<number, Map<string, unknown>>();
  const file = (path: string) => {
    let f = files.get(path);
    if (!f) files.set(path, (f = new Map()));
    return f;
  };
  const of = (a: Record<string, unknown> | undefined) => {
    const f = byRid.get(Number(a?.rid));
    if (!f) throw `store resource ${String(a?.rid)} is not open`;
    return f;
  };
  // Values cross the channel as JSON, as they do in the program.
  const copy = (v: unknown) => (v === undefined ? null : (JSON.parse(JSON.stringify(v)) as unknown));
  shell
    .on('plugin:store|load', (a: Record<string, unknown> | undefined) => {
      const rid = byRid.size + 1;
      byRid.set(rid, file(String(a?.path)));
      return rid;
    })
    .on('plugin:store|get', (a: Record<string, unknown> | undefined) => {
      const f = of(a);
      const key = String(a?.key);
      return f.has(key) ? [copy(f.get(key)), true] : [null, false];
    })
    .on('plugin:store|set', (a: Record<string, unknown> | undefined) => {
      of(a).set(String(a?.key), copy(a?.value));
      return null;
    })
    .on('plugin:store|delete', (a: Record<string, unknown> | undefined) => of(a).delete(String(a?.key)))
    .on('plugin:store|entries', (a: Record<string, unknown> | undefined) =>
      [...of(a).entries()].map(([k, v]) => [k, copy(v)]),
    );
  return { files, file };
}
