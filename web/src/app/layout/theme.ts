import { STORED_KEYS } from '../../shared/stores/storedKeys';
import { readText } from '../../shared/stores/webStorage';

export function storedDarkMode(): boolean {
  return readText(STORED_KEYS.darkMode) === 'true';
}

export function applyTheme(dark: boolean): void {
  document.documentElement.classList.toggle('dark', dark);
  try {
    localStorage.setItem(STORED_KEYS.darkMode, dark ? 'true' : 'false');
  } catch {
    // The theme still applies for this page load.
  }
}
