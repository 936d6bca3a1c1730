// The agent's buyer leads, persisted under "tq_leads_v1". Conversations, bookings and the Pipeline
// page all write here.
import { randomUuid } from '../lib/uuid';
import { createPersistedStore, persistedRecordStorage } from '../stores/persistedStore';
import { STORE_NAMES } from '../stores/storedKeys';

export type LeadStage = 'new' | 'contacted' | 'qualified' | 'showing' | 'won' | 'lost';

export interface BuyerCriteria {
  priceMin?: number;
  priceMax?: number;
  bedsMin?: number;
  bathsMin?: number;
  cities?: string[];
}

export interface Lead {
  id: string;
  name?: string;
  listingAddress?: string;
  conversationId?: string;
  notes?: string;
  stage: LeadStage;
  triageCategory?: string;
  buyerCriteria?: BuyerCriteria;
  createdAt: string;
  updatedAt: string;
}

export type LeadFields = Partial<Omit<Lead, 'id' | 'createdAt' | 'updatedAt'>>;

export interface StageInfo {
  id: LeadStage;
  label: string;
  next: LeadStage | null;
  /** Minutes idle before the lead needs a follow-up; null never. */
  followUpMinutes: number | null;
}

export const LEAD_STAGES: readonly StageInfo[] = [
  { id: 'new', label: 'New', next: 'contacted', followUpMinutes: 1_440 },
  { id: 'contacted', label: 'Contacted', next: 'qualified', followUpMinutes: 4_320 },
  { id: 'qualified', label: 'Qualified', next: 'showing', followUpMinutes: 5_760 },
  { id: 'showing', label: 'Showing scheduled', next: 'won', followUpMinutes: 10_080 },
  { id: 'won', label: 'Won — closed', next: null, followUpMinutes: null },
  { id: 'lost', label: 'Lost / cooled', next: null, followUpMinutes: null },
];

export function stageInfo(stage: LeadStage): StageInfo {
  return LEAD_STAGES.find((s) => s.id === stage) ?? LEAD_STAGES[0]!;
}

export interface AppointmentForLead {
  id: string | number;
  buyer_name?: string | null;
  buyer_email?: string | null;
  buyer_phone?: string | null;
  listing_address?: string | null;
  scheduled_for?: string | null;
  notes?: string | null;
  short_code?: string | null;
}

export interface LeadsState {
  leads: Lead[];
  addLead: (fields: LeadFields) => Lead;
  updateLead: (id: string, patch: LeadFields) => void;
  advanceLead: (id: string, target?: LeadStage) => void;
  deleteLead: (id: string) => void;
  clearAll: () => void;
  addFromAppointment: (appointment: AppointmentForLead) => Lead;
}

const present = (v: string | null | undefined): v is string => typeof v === 'string' && v.trim() !== '';

function tourTime(value: string): string | null {
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return null;
  return at.toLocaleString('en-US', {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
}

export function appointmentNotes(appointment: AppointmentForLead): string {
  const lines: string[] = [];
  if (present(appointment.notes)) lines.push(appointment.notes);
  const when = present(appointment.scheduled_for) ? tourTime(appointment.scheduled_for) : null;
  if (when) lines.push(`Tour requested for ${when}`);
  if (present(appointment.buyer_phone)) lines.push(`Phone: ${appointment.buyer_phone}`);
  if (present(appointment.buyer_email)) lines.push(`Email: ${appointment.buyer_email}`);
  if (present(appointment.short_code)) lines.push(`Source: tour code ${appointment.short_code}`);
  return lines.join('\n');
}

/** Leaves out the fields that are absent, so the stored record carries only what is known. */
function withoutAbsent<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, v]) => v !== undefined)) as T;
}

export const useLeadsStore = createPersistedStore<LeadsState, { leads: Lead[] }>(
  STORE_NAMES.leads,
  (set, get) => {
    const make = (fields: LeadFields): Lead => {
      const now = new Date().toISOString();
      return withoutAbsent({
        id: randomUuid(),
        stage: 'new',
        createdAt: now,
        updatedAt: now,
        ...fields,
      } as Lead);
    };
    return {
      leads: [],
      addLead: (fields) => {
        const lead = make(fields);
        set({ leads: [lead, ...get().leads] });
        return lead;
      },
      updateLead: (id, patch) =>
        set({
          leads: get().leads.map((l) =>
            l.id === id ? withoutAbsent({ ...l, ...patch, updatedAt: new Date().toISOString() }) : l,
          ),
        }),
      advanceLead: (id, target) =>
        set({
          leads: get().leads.map((l) => {
            if (l.id !== id) return l;
            const to = target ?? stageInfo(l.stage).next;
            if (!to || to === l.stage) return l;
            return { ...l, stage: to, updatedAt: new Date().toISOString() };
          }),
        }),
      deleteLead: (id) => set({ leads: get().leads.filter((l) => l.id !== id) }),
      clearAll: () => set({ leads: [] }),
      addFromAppointment: (appointment) => {
        const key = `appt:${appointment.id}`;
        const existing = get().leads.find((l) => l.conversationId === key);
        if (existing) return existing;
        const notes = appointmentNotes(appointment);
        const lead = make({
          name: present(appointment.buyer_name) ? appointment.buyer_name : undefined,
          listingAddress: present(appointment.listing_address) ? appointment.listing_address : undefined,
          conversationId: key,
          stage: 'qualified',
          triageCategory: 'buyer',
          notes: notes || undefined,
        });
        set({ leads: [lead, ...get().leads] });
        return lead;
      },
    };
  },
  (s) => ({ leads: s.leads }),
  persistedRecordStorage<{ leads: Lead[] }>((error) =>
    console.warn('[LeadsStore] could not persist leads:', error),
  ),
);

/** One list per stage, each newest first by `updatedAt`. */
export function groupLeadsByStage(leads: readonly Lead[]): Record<LeadStage, Lead[]> {
  const groups = Object.fromEntries(LEAD_STAGES.map((s) => [s.id, [] as Lead[]])) as Record<
    LeadStage,
    Lead[]
  >;
  for (const lead of leads) (groups[lead.stage] ?? groups.new).push(lead);
  for (const list of Object.values(groups)) list.sort((a, b) => b.updatedAt.localeCompare(a.updatedAt));
  return groups;
}

export function isStale(lead: Lead, now: number = Date.now()): boolean {
  const minutes = stageInfo(lead.stage).followUpMinutes;
  if (minutes === null) return false;
  const updated = Date.parse(lead.updatedAt);
  return !Number.isNaN(updated) && now - updated > minutes * 60_000;
}
