// Contracts of the checked commands: one schema for the argument object, one for the result.
import { z } from 'zod';

// The page's policy allows no eval; without this the validator probes for it and trips the policy.
z.config({ jitless: true });

const text = z.string();
const nonEmpty = z.string().min(1);

const sessionUser = z.looseObject({ id: nonEmpty, email: z.email().optional() });

export const sessionRecordSchema = z.looseObject({
  access_token: nonEmpty,
  refresh_token: nonEmpty,
  expires_in: z.number().optional(),
  expires_at: z.number().optional(),
  token_type: text.optional(),
  user: sessionUser,
});
export type SessionRecord = z.infer<typeof sessionRecordSchema>;

const loginCredentials = z.object({ email: z.email(), password: nonEmpty });
export type LoginCredentials = z.infer<typeof loginCredentials>;

const signupCredentials = z.object({
  email: z.email(),
  password: nonEmpty,
  full_name: text.optional(),
  license_number: text.optional(),
  license_state: text.optional(),
  phone: text.optional(),
  brokerage: text.optional(),
});
export type SignupCredentials = z.infer<typeof signupCredentials>;

export const postingParamsSchema = z.object({
  access_token: nonEmpty,
  user_id: nonEmpty,
  listing: z.unknown(),
  ai_settings: z.record(z.string(), z.unknown()).optional(),
  compliance_settings: z.record(z.string(), z.unknown()).optional(),
  field_visibility: z.record(z.string(), z.boolean()).optional(),
  custom_description: text.optional(),
  description_template: text.optional(),
  custom_footer: text.optional(),
  agent_video_path: text.optional(),
  call_to_action: text.optional(),
  max_photos: z.number().int().positive().optional(),
  include_agent: z.boolean().optional(),
  include_brokerage: z.boolean().optional(),
  include_mls: z.boolean().optional(),
  include_address: z.boolean().optional(),
  qr_card_enabled: z.boolean().optional(),
  short_code_map: z.record(z.string(), z.object({ code: text, qrUrl: text, shortUrl: text })).optional(),
  agent_card_profile: z.object({ fullName: text.optional(), brokerage: text.optional() }).optional(),
});
export type PostingParams = z.input<typeof postingParamsSchema>;

export const command_contracts = {
  login: {
    params: z.object({ credentials: loginCredentials }),
    response: sessionRecordSchema,
  },
  signup: {
    params: z.object({ credentials: signupCredentials }),
    response: z.looseObject({
      user: z.looseObject({ id: text.optional() }).nullish(),
      session: z.looseObject({ access_token: text.optional(), refresh_token: text.optional() }).nullish(),
    }),
  },
  'refresh-token': {
    params: z.object({ params: z.object({ refresh_token: nonEmpty }) }),
    response: sessionRecordSchema,
  },
  'post-one-listing-via-extension': {
    params: z.object({ params: postingParamsSchema }),
    // The program's PostedListing; `listing_id` is the marketplace's id of the post.
    response: z.looseObject({
      success: z.boolean().optional(),
      listing_id: text.optional(),
      facebook_post_url: text.optional(),
      photo_ids: z.array(text).optional(),
      posted_at_ms: z.number().optional(),
      error: text.optional(),
      error_code: text.optional(),
    }),
  },
  'sync-via-extension': {
    params: z.object({ knownIds: z.array(text) }),
    response: z.union([z.record(z.string(), z.unknown()), z.array(z.unknown())]),
  },
  'check-fb-session': {
    params: null,
    response: z.object({ connected: z.boolean(), loggedIn: z.boolean(), error: text.nullish() }),
  },
  'generate-ai-copy-via-backend': {
    params: z.object({
      params: z.object({
        access_token: nonEmpty,
        user_id: nonEmpty,
        listing: z.unknown(),
        tone: text.optional(),
        ai_settings: z.unknown().optional(),
      }),
    }),
    response: z.looseObject({
      title: text.optional(),
      description: text.optional(),
      copy: text.optional(),
      complianceFooter: text.optional(),
      fullDescription: text.optional(),
      validation: z.unknown().optional(),
      personaDna: z.unknown().optional(),
    }),
  },
  'generate-ai-variants': {
    params: z.object({
      params: z.looseObject({
        access_token: nonEmpty,
        listing: z.unknown(),
        count: z.number().int().positive().optional(),
      }),
    }),
    response: z.looseObject({ variants: z.array(z.unknown()).optional() }),
  },
} as const;

export type ContractedCommand = keyof typeof command_contracts;
type Contract<C extends ContractedCommand> = (typeof command_contracts)[C];
export type ContractParams<C extends ContractedCommand> = Contract<C>['params'] extends z.ZodType
  ? z.input<Contract<C>['params']>
  : undefined;
export type ContractResult<C extends ContractedCommand> = z.output<Contract<C>['response']>;

/** Drops every object key whose value is null, at every depth; array elements stay as they are. */
export function stripNulls(value: unknown): unknown {
  if (Array.isArray(value))
    return value.map((item) => (item && typeof item === 'object' ? stripNulls(item) : item));
  if (value && typeof value === 'object') {
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) {
      if (item === null) continue;
      out[key] = stripNulls(item);
    }
    return out;
  }
  return value;
}
