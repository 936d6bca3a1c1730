// Error-report and analytics kits. No key is configured in this build, so both stay inactive; the
// functions exist so that callers need not know that.
import { APP_VERSION } from '../config/settings';

export interface Breadcrumb {
  category: string;
  level: 'debug' | 'info' | 'warning' | 'error';
  message: string;
  data?: Record<string, unknown>;
}

const errorReportKey = '';
const analyticsKey = '';
let initialised = false;

export function initReliability(): void {
  if (initialised) return;
  initialised = true;
  console.info(
    '[reliability] Analytics key not configured — remote feature switches and analytics are disabled.',
  );
  console.info(
    `[reliability] Initialized: errorReporting=off analytics=off queryClient=ready env=production version=${APP_VERSION}`,
  );
}

export function isFeatureKillSwitched(_name: string): boolean {
  return false;
}

export function addBreadcrumb(_crumb: Breadcrumb): void {
  if (!errorReportKey) return;
}

export function trackEvent(_name: string, _properties: Record<string, unknown>): void {
  if (!analyticsKey) return;
}

export function reportError(_error: unknown, _context?: Record<string, unknown>): void {
  if (!errorReportKey) return;
}

export function setReportingUser(_user: { id: string; email?: string } | null): void {}

export function identifyAnalyticsUser(_userId: string, _traits?: Record<string, unknown>): void {}

export function resetAnalyticsUser(): void {}
