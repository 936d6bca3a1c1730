// Every Address switch asks before a post may show the street address.
import { confirmDialog } from '../ipc/plugins';

export const ADDRESS_CONFIRM_TEXT =
  'Are you sure you want to turn this on and expose the address on your postings?';

/** True only when the agent confirmed; a dialog that cannot open counts as "no". */
export async function confirmAddressOn(): Promise<boolean> {
  try {
    return await confirmDialog(ADDRESS_CONFIRM_TEXT, { kind: 'warning' });
  } catch {
    return false;
  }
}
