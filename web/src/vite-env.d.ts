/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SUPABASE_URL?: string;
  readonly VITE_BACKEND_URL?: string;
  readonly VITE_PRODUCT_SITE_URL?: string;
  readonly VITE_SUPPORT_EMAIL?: string;
  readonly VITE_ADMIN_EMAILS?: string;
}
