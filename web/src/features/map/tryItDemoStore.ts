import { createPersistedStore } from '../../shared/stores/persistedStore';
import { STORE_NAMES } from '../../shared/stores/storedKeys';

interface DemoFields {
  dismissed: boolean;
  autoCompletedAt: string | null;
  renderCount: number;
}

interface DemoState extends DemoFields {
  setDismissed: () => void;
  markAutoCompleted: () => void;
  incrementRenderCount: () => void;
  reset: () => void;
}

const INITIAL: DemoFields = { dismissed: false, autoCompletedAt: null, renderCount: 0 };

export const useTryItDemoStore = createPersistedStore<DemoState, DemoFields>(
  STORE_NAMES.tryItDemo,
  (set) => ({
    ...INITIAL,
    setDismissed: () => set({ dismissed: true }),
    markAutoCompleted: () => set({ autoCompletedAt: new Date().toISOString() }),
    incrementRenderCount: () => set((s) => ({ renderCount: s.renderCount + 1 })),
    reset: () => set(INITIAL),
  }),
  (s) => ({ dismissed: s.dismissed, autoCompletedAt: s.autoCompletedAt, renderCount: s.renderCount }),
);
