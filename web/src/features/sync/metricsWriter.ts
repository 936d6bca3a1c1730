// Daily snapshot of the marketplace posts' numbers in the hosted backend's `listing_metrics_daily`.
import { getBackendProjectUrl } from '../../shared/config/settings';

type Json = Record<string, unknown>;

export interface MetricsContext {
  accessToken?: string | null;
  userId?: string | null;
  supabaseAnonKey?: string | null;
  snapshotDate?: string;
}

export interface MetricsDeps {
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  projectUrl: () => string;
  now: () => Date;
}

const defaultDeps: MetricsDeps = {
  fetch: (url, init) => fetch(url, init),
  projectUrl: getBackendProjectUrl,
  now: () => new Date(),
};

const pad2 = (n: number) => String(n).padStart(2, '0');
export const utcDate = (d: Date) =>
  `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;

const str = (v: unknown) => (typeof v === 'string' ? v : null);
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const int = (v: unknown) => (num(v) === null ? null : Math.round(v as number));

function metricsRow(row: Json, userId: string, date: string): Json {
  return {
    user_id: userId,
    listing_facebook_id: row.listing_facebook_id,
    snapshot_date: date,
    address: str(row.address),
    city: str(row.city),
    state: str(row.state),
    zip_code: str(row.zip_code),
    list_price: int(row.list_price),
    status: str(row.status),
    property_type: str(row.property_type),
    bedrooms: int(row.bedrooms),
    bathrooms: num(row.bathrooms),
    sqft: int(row.sqft),
    clicks: num(row.clicks),
    views: num(row.views),
    messages: num(row.messages),
    saves: num(row.saves),
  };
}

/** Answers the number of rows written, 0 when there is nothing to write, null on failure. */
export async function writeListingMetrics(
  rows: readonly Json[],
  ctx: MetricsContext,
  deps: MetricsDeps = defaultDeps,
): Promise<number | null> {
  if (rows.length === 0) return 0;
  if (!ctx.accessToken || !ctx.userId || !ctx.supabaseAnonKey) {
    console.warn('[listing-metrics-writer] Missing auth context — skipping snapshot');
    return null;
  }
  const date = ctx.snapshotDate ?? utcDate(deps.now());
  const userId = ctx.userId;
  const shaped = rows
    .filter((r) => typeof r.listing_facebook_id === 'string' && /^\d+$/.test(r.listing_facebook_id))
    .map((r) => metricsRow(r, userId, date));
  if (shaped.length === 0) return 0;
  try {
    const response = await deps.fetch(`${deps.projectUrl()}/rest/v1/listing_metrics_daily`, {
      method: 'POST',
      headers: {
        Authorization: `Bearer ${ctx.accessToken}`,
        apikey: ctx.supabaseAnonKey,
        'Content-Type': 'application/json',
        Prefer: 'resolution=merge-duplicates,return=minimal',
      },
      body: JSON.stringify(shaped),
    });
    if (!response.ok) {
      const body = await response.text().catch(() => '');
      console.warn(
        `[listing-metrics-writer] Snapshot write failed: ${response.status} ${response.statusText}`,
        body.slice(0, 300),
      );
      return null;
    }
    console.info(`[listing-metrics-writer] Snapshot wrote ${shaped.length} rows for ${date}`);
    return shaped.length;
  } catch (error) {
    console.warn('[listing-metrics-writer] Snapshot network error:', error);
    return null;
  }
}
