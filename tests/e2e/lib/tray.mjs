// Plays the tray host's part over the session bus: finds a process's tray entry (AppIndicator exports
// its menu as com.canonical.dbusmenu) and clicks one of its items, as a panel would.

import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';

import { waitFor } from './wait.mjs';

const exec = promisify(execFile);
const ITEM_PATH = '/org/ayatana/NotificationItem/tressival';
const MENU_PATH = `${ITEM_PATH}/Menu`;

async function gdbus(dest, objectPath, method, ...args) {
  const { stdout } = await exec('gdbus', [
    'call', '--session', '--dest', dest, '--object-path', objectPath, '--method', method, '--', ...args,
  ]);
  return stdout.trim();
}

// The unique bus names of one process.
async function busNamesOf(pid) {
  const listed = await gdbus('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames');
  const names = [...listed.matchAll(/'(:[0-9.]+)'/g)].map((m) => m[1]);
  const mine = [];
  for (const name of names) {
    try {
      const out = await gdbus('org.freedesktop.DBus', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.GetConnectionUnixProcessID', name);
      if (Number(out.match(/uint32 (\d+)/)?.[1]) === pid) mine.push(name);
    } catch {
      // The name went away meanwhile.
    }
  }
  return mine;
}

// The first answer of `probe(name)` over the process's bus names, once one answers: a name that is not
// the tray entry's throws or answers nothing.
function onTrayEntry(pid, probe, what) {
  return waitFor(async () => {
    for (const name of await busNamesOf(pid)) {
      try {
        const found = await probe(name);
        if (found) return found;
      } catch {
        // Not the name the entry is on.
      }
    }
    return null;
  }, { what });
}

export async function clickTrayItem(pid, label) {
  const { name, id } = await onTrayEntry(pid, async (name) => {
    const layout = await gdbus(name, MENU_PATH, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
    const m = layout.match(new RegExp(`\\((\\d+), \\{[^}]*'label': <'${label}'>`));
    return m && { name, id: m[1] };
  }, `the tray item "${label}" on the session bus`);
  try {
    await gdbus(name, MENU_PATH, 'com.canonical.dbusmenu.Event', id, 'clicked', '<0>', '0');
  } catch {
    // Quitting may end the process before it answers.
  }
}

// The image file a panel shows for a process's tray entry: the entry's icon theme folder and icon name.
export async function trayImageFile(pid) {
  return onTrayEntry(pid, async (name) => {
    const property = async (key) => {
      const out = await gdbus(name, ITEM_PATH, 'org.freedesktop.DBus.Properties.Get', 'org.kde.StatusNotifierItem', key);
      return out.match(/<'([^']*)'>/)?.[1];
    };
    const [dir, icon] = [await property('IconThemePath'), await property('IconName')];
    return dir && icon && path.join(dir, `${icon}.png`);
  }, 'the tray entry on the session bus');
}
