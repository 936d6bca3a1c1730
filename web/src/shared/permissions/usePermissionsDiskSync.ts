import { useEffect } from 'react';

import { ipc_api } from '../ipc/api';
import { usePermissionsStore } from './permissionRecords';
import { syncPermissionsWithDisk } from './permissionsDiskSync';

/** Mirrors the permission log to the program's permissions file while mounted. */
export function usePermissionsDiskSync(): void {
  useEffect(
    () =>
      syncPermissionsWithDisk({
        read: () => ipc_api.readPermissionsCsv(),
        write: (content) => ipc_api.writePermissionsCsv(content),
        keepCopy: (name, content) => ipc_api.writeEvidenceFile(name, content),
        getRecords: () => usePermissionsStore.getState().permissions,
        setRecords: (records) => usePermissionsStore.getState().setPermissions(records),
        subscribe: (listener) =>
          usePermissionsStore.subscribe((state, previous) => {
            if (state.permissions !== previous.permissions) listener(state.permissions);
          }),
      }),
    [],
  );
}
