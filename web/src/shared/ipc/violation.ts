export type ContractSide = 'params' | 'response';

export interface ContractIssue {
  path: (string | number)[];
  message: string;
  code: string;
}

function describe(issues: readonly ContractIssue[]): string {
  if (issues.length === 0) return 'unknown issue';
  return issues.map((issue) => `${issue.path.join('.')} — ${issue.message}`).join('; ');
}

/** Thrown by `contractInvoke` when arguments or a result do not match the command's contract. */
export class IpcContractViolation extends Error {
  override name = 'IpcContractViolation';
  readonly code = 'IPC_CONTRACT_VIOLATION';

  constructor(
    readonly command: string,
    readonly side: ContractSide,
    readonly issues: ContractIssue[],
    readonly actual: unknown,
  ) {
    super(`IPC contract violation on ${side} of "${command}": ${describe(issues)}`);
  }

  toJSON(): {
    code: string;
    command: string;
    side: ContractSide;
    message: string;
    issues: ContractIssue[];
  } {
    return {
      code: this.code,
      command: this.command,
      side: this.side,
      message: this.message,
      issues: this.issues.map(({ path, message, code }) => ({ path, message, code })),
    };
  }
}
