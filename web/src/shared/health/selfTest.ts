// The face of the self-test that screens run before risky work.
export interface SelfTestFailure {
  id?: string;
  fixCode?: string;
  message?: string;
}

export interface SelfTestResult {
  ok: boolean;
  firstFailure?: SelfTestFailure | null;
  totalMs?: number;
}

export type SelfTest = (args: {
  user: { id: string } | null;
  accessToken: string | null;
}) => Promise<SelfTestResult>;

let impl: SelfTest | null = null;

export function installSelfTest(next: SelfTest | null): void {
  impl = next;
}

/** Throws when no self-test is installed; callers treat that as a crashed self-test. */
export const self_test: SelfTest = (args) => {
  if (!impl) return Promise.reject(new Error('Self-test unavailable'));
  return impl(args);
};
