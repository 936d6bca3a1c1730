// The agent's own past descriptions, which the on-device model imitates when enabled.
import { createPersistedStore } from '../../shared/stores/persistedStore';
import { STORE_NAMES } from '../../shared/stores/storedKeys';

export const MAX_VOICE_EXAMPLES = 10;
export const MIN_EXAMPLE_CHARS = 60;
export const MAX_EXAMPLE_CHARS = 2_500;

export interface VoiceExample {
  id: string;
  text: string;
  label?: string;
  createdAt: string;
}

interface VoiceExampleState {
  examples: VoiceExample[];
  enabled: boolean;
  addExample: (text: string, label?: string) => void;
  updateExample: (id: string, text: string, label?: string) => void;
  removeExample: (id: string) => void;
  setEnabled: (enabled: boolean) => void;
  clearAll: () => void;
}

// Control characters other than tab and line feed (carriage returns too).
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u0008\u000B-\u001F\u007F]/g;

export function cleanExampleText(text: string): string {
  return text.replace(CONTROL, '').trim();
}

function exampleId(): string {
  const tail = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `ve_${Date.now()}_${tail}`;
}

const cleanLabel = (label?: string) => {
  const t = label?.trim();
  return t ? { label: t } : {};
};

export const useVoiceExampleStore = createPersistedStore<
  VoiceExampleState,
  { examples: VoiceExample[]; enabled: boolean }
>(
  STORE_NAMES.voiceExamples,
  (set) => ({
    examples: [],
    enabled: false,
    addExample: (text, label) =>
      set((s) => {
        const clean = cleanExampleText(text);
        if (clean.length < MIN_EXAMPLE_CHARS || clean.length > MAX_EXAMPLE_CHARS) return s;
        if (s.examples.length >= MAX_VOICE_EXAMPLES) return s;
        const example: VoiceExample = {
          id: exampleId(),
          text: clean,
          ...cleanLabel(label),
          createdAt: new Date().toISOString(),
        };
        return { examples: [...s.examples, example] };
      }),
    updateExample: (id, text, label) =>
      set((s) => ({
        examples: s.examples.map((e) =>
          e.id !== id
            ? e
            : { id: e.id, createdAt: e.createdAt, text: cleanExampleText(text), ...cleanLabel(label) },
        ),
      })),
    removeExample: (id) => set((s) => ({ examples: s.examples.filter((e) => e.id !== id) })),
    setEnabled: (enabled) => set({ enabled }),
    clearAll: () => set({ examples: [], enabled: true }),
  }),
  (s) => ({ examples: s.examples, enabled: s.enabled }),
);

/** The texts the model imitates, or none. */
export function activeVoiceExamples(state: { examples: VoiceExample[]; enabled: boolean }): string[] | null {
  return state.enabled && state.examples.length > 0 ? state.examples.map((e) => e.text) : null;
}
