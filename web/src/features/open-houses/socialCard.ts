// The square branded listing card: templates, texts and the drawing itself.
import { numberOf, textOf, type ListingRecord } from '../../shared/listings/types';
import type { AgentProfile } from '../../shared/profile/agentProfile';

export type TemplateId = 'just-listed' | 'just-sold' | 'open-house' | 'price-drop';

export const TEMPLATES: readonly { id: TemplateId; label: string; headline: string; accent: string }[] = [
  { id: 'just-listed', label: 'Just Listed', headline: 'JUST LISTED', accent: '#10b981' },
  { id: 'just-sold', label: 'Just Sold', headline: 'JUST SOLD', accent: '#3b82f6' },
  { id: 'open-house', label: 'Open House', headline: 'OPEN HOUSE', accent: '#f59e0b' },
  { id: 'price-drop', label: 'Price Drop', headline: 'PRICE IMPROVED', accent: '#ea580c' },
];

export const CARD_SIZE = 1080;

/** The parts of a canvas context the card uses. */
export interface CardContext {
  fillStyle: string | CanvasGradient | CanvasPattern;
  font: string;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
  fillRect(x: number, y: number, w: number, h: number): void;
  fillText(text: string, x: number, y: number): void;
  measureText(text: string): { width: number };
  drawImage(image: CanvasImageSource, dx: number, dy: number, dw: number, dh: number): void;
  createLinearGradient(x0: number, y0: number, x1: number, y1: number): CanvasGradient;
}

export function firstPhoto(l: ListingRecord): string {
  if (Array.isArray(l.photo_urls) && typeof l.photo_urls[0] === 'string') return l.photo_urls[0];
  return textOf(l.imageUrl) || textOf(l.image_url);
}

const present = (v: unknown) => v !== undefined && v !== null && v !== '';

export function detailLine(l: ListingRecord, template: TemplateId): string {
  const parts: string[] = [];
  const city = textOf(l.city).trim();
  const state = textOf(l.state).trim();
  if (city) parts.push(state ? `${city}, ${state}` : city);
  const price = numberOf(l.list_price ?? l.price);
  if (template !== 'just-sold' && price > 0) parts.push(`$${Math.round(price).toLocaleString('en-US')}`);
  const beds = l.bedrooms ?? l.beds;
  const baths = l.bathrooms ?? l.baths;
  const rooms: string[] = [];
  if (present(beds)) rooms.push(`${String(beds)} bd`);
  if (present(baths)) rooms.push(`${String(baths)} ba`);
  if (present(l.sqft)) rooms.push(`${numberOf(l.sqft).toLocaleString('en-US')} sqft`);
  if (rooms.length > 0) parts.push(rooms.join(' · '));
  return parts.join(' · ');
}

/** Greedy word wrap to the width, at most `maxLines` lines; the rest is dropped. */
export function wrapWords(
  measure: (t: string) => number,
  text: string,
  width: number,
  maxLines = 2,
): string[] {
  const lines: string[] = [];
  let line = '';
  for (const word of text.split(/\s+/).filter(Boolean)) {
    const candidate = line ? `${line} ${word}` : word;
    if (line && measure(candidate) > width) {
      lines.push(line);
      line = word;
    } else line = candidate;
  }
  if (line) lines.push(line);
  return lines.slice(0, maxLines);
}

export function signature(p: AgentProfile): string {
  const parts = [p.firstName, p.brokerage].filter((v): v is string => Boolean(v));
  return parts.join(' · ');
}

export function cardFileName(template: TemplateId, address: string): string {
  const slug = address.toLowerCase().replace(/[^a-z0-9]+/g, '-');
  return `${template}-${slug || 'card'}.png`;
}

export function drawSocialCard(
  ctx: CardContext,
  options: {
    template: TemplateId;
    listing: ListingRecord;
    profile: AgentProfile;
    photo?: CanvasImageSource & { width: number; height: number };
  },
): void {
  const t = TEMPLATES.find((x) => x.id === options.template) ?? TEMPLATES[0]!;
  const S = CARD_SIZE;
  ctx.fillStyle = '#0a0a0a';
  ctx.fillRect(0, 0, S, S);
  const photo = options.photo;
  if (photo && photo.width > 0 && photo.height > 0) {
    const scale = Math.max(S / photo.width, S / photo.height);
    const w = photo.width * scale;
    const h = photo.height * scale;
    ctx.drawImage(photo, (S - w) / 2, (S - h) / 2, w, h);
  }
  const gradient = ctx.createLinearGradient(0, S * 0.4, 0, S);
  gradient.addColorStop(0, 'rgba(0,0,0,0)');
  gradient.addColorStop(1, 'rgba(0,0,0,0.88)');
  ctx.fillStyle = gradient;
  ctx.fillRect(0, S * 0.4, S, S * 0.6);
  ctx.fillStyle = t.accent;
  ctx.fillRect(0, 0, S, 88);
  ctx.fillStyle = '#ffffff';
  ctx.font = 'bold 44px system-ui, sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(t.headline, S / 2, 44);

  ctx.textAlign = 'left';
  ctx.textBaseline = 'alphabetic';
  ctx.font = 'bold 64px system-ui, sans-serif';
  const lines = wrapWords((s) => ctx.measureText(s).width, textOf(options.listing.address), 1000);
  lines.forEach((line, i) => ctx.fillText(line, 40, 820 + 76 * i));

  ctx.font = '38px system-ui, sans-serif';
  ctx.fillStyle = 'rgba(255,255,255,0.85)';
  ctx.fillText(detailLine(options.listing, t.id), 40, 820 + 76 * lines.length + 8);

  ctx.font = '600 32px system-ui, sans-serif';
  ctx.fillStyle = '#ffffff';
  ctx.fillText(signature(options.profile), 40, 1030);
  if (options.profile.bookingUrl) {
    ctx.font = '26px system-ui, sans-serif';
    ctx.fillStyle = 'rgba(255,255,255,0.7)';
    ctx.textAlign = 'right';
    ctx.fillText('DM me to schedule', 1040, 1030);
  }
}
