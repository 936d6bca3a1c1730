// Build settings of the page. Deployment values come from VITE_* variables at build time; the
// hosted backend's address is taken from the program once it is known (get-config), so one setting
// on the program's side drives both.

export const PRODUCT_NAME = 'Tressival';
export const APP_VERSION = '1.2.84';

function envText(value: unknown, fallback: string): string {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : fallback;
}

function trimSlash(url: string): string {
  return url.replace(/\/+$/, '');
}

const env = import.meta.env;

let backendProjectUrl = trimSlash(envText(env.VITE_SUPABASE_URL, ''));
let applicationServerUrl = trimSlash(envText(env.VITE_BACKEND_URL, ''));

export const productSiteUrl = trimSlash(envText(env.VITE_PRODUCT_SITE_URL, 'https://www.tressival.com'));
/** The hosted backend provider's public status page, named in the connection-health texts. */
export const backendStatusPageUrl = trimSlash(
  envText(env.VITE_BACKEND_STATUS_URL, 'https://status.supabase.com'),
);
/** The download server, which carries the update manifest. */
export const downloadServerUrl = trimSlash(
  envText(env.VITE_DOWNLOAD_SERVER_URL, 'https://downloads.tressival.com'),
);
/** The companion extension's page in the Chrome Web Store. */
export const extensionStoreUrl = envText(
  env.VITE_EXTENSION_STORE_URL,
  'https://chromewebstore.google.com/search/Tressival',
);
export const supportMailbox = envText(env.VITE_SUPPORT_EMAIL, 'support@tressival.com');

/** Administrator e-mail addresses (lower-case), from a comma-separated build setting. */
export const adminAddresses: readonly string[] = envText(env.VITE_ADMIN_EMAILS, '')
  .split(',')
  .map((s) => s.trim().toLowerCase())
  .filter((s) => s !== '');

export function getBackendProjectUrl(): string {
  return backendProjectUrl;
}

export function getApplicationServerUrl(): string {
  return applicationServerUrl;
}

/** Adopts the program's backend addresses (get-config answers); empty values change nothing. */
export function adoptBackendConfig(config: { supabaseUrl?: unknown; backendUrl?: unknown }): void {
  if (typeof config.supabaseUrl === 'string' && config.supabaseUrl.trim() !== '') {
    backendProjectUrl = trimSlash(config.supabaseUrl.trim());
  }
  if (typeof config.backendUrl === 'string' && config.backendUrl.trim() !== '') {
    applicationServerUrl = trimSlash(config.backendUrl.trim());
  }
}

export const FACEBOOK_HOME_URL = 'https://www.facebook.com/';
export const CHROME_EXTENSIONS_URL = 'chrome://extensions/';
