// Loaded on first use by the updater card, so the page's first paint does not carry it.
import { shellUpdater } from '../../shared/ipc/plugins';
import type { UpdaterModule } from './updates';

export const updater: UpdaterModule = shellUpdater;
