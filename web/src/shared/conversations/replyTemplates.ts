// Canned Messenger replies per triage category, and the objection scripts of the buyer-agreement coach.
import type { TriageCategory } from './triage';

export interface ReplyTemplate {
  id: string;
  label: string;
  intent: string;
  template: string;
  placeholders: string[];
}

export type PlaceholderValues = Partial<
  Record<'address' | 'listing_brokerage' | 'agent_first_name' | 'agent_phone' | 'agent_booking_url', string>
>;

const t = (id: string, label: string, intent: string, template: string): ReplyTemplate => ({
  id,
  label,
  intent,
  template,
  placeholders: [...new Set([...template.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]!))],
});

export const replyTemplates: Record<TriageCategory, ReplyTemplate[]> = {
  buyer: [
    t(
      'buyer-pre-approved-tour',
      'Pre-approved + tour request',
      'They are financed and want to see it. Be clear about who you represent, then offer the tour.',
      "Awesome, glad you're pre-approved. Quick heads up, I'm marketing {address} on behalf of {listing_brokerage}, not the listing agent. If you'd like to tour, I can connect you with the listing agent at {listing_brokerage}, or work with you directly if you don't have buyer representation yet. Which works? {agent_first_name}",
    ),
    t(
      'buyer-hoa-schools',
      'HOA / schools question',
      'A specific question means real interest. Answer briefly and qualify the timeline.',
      "Great question on {address}. I'll pull the exact HOA dues and the school boundaries for you today so you have the real numbers. While I do, are you pre-approved yet, and what's your timeframe for moving? {agent_first_name}",
    ),
    t(
      'buyer-specific-feature',
      'Specific feature question (pool, garage, sqft, etc.)',
      'They are reading the listing closely. Confirm the detail and move toward a showing.',
      "Good eye. I'm marketing {address} on behalf of {listing_brokerage}, so let me confirm that detail from the listing file and get right back to you. Are you working with an agent already, and would you want to see it in person this week? {agent_first_name}",
    ),
    t(
      'buyer-cash',
      'Cash buyer',
      'Cash buyers move fast. Ask for proof of funds and set up the next step.',
      "Love it, a cash offer makes things simple. I'm marketing {address} on behalf of {listing_brokerage}. To get you in front of it quickly, can you share a proof-of-funds letter when you're ready, and let me know if you have an agent? Happy to line up a showing. {agent_first_name}",
    ),
    t(
      'buyer-has-own-agent',
      'Buyer already has their own agent',
      'Respect the existing relationship and point their agent to the listing side.',
      "Thanks for letting me know you have an agent, that's great. I'm marketing {address} on behalf of {listing_brokerage}. Have your agent reach out to the listing agent at {listing_brokerage} and they can set up the showing for you. Good luck! {agent_first_name}",
    ),
    t(
      'buyer-relocating-timeline',
      'Relocating, timeline question',
      'Relocating buyers need a plan. Ask about dates and offer a video or in-person tour.',
      'Welcome to the area, or almost! Happy to help with {address}. When are you planning to make the move, and will you be in town to tour, or would a video walk-through help first? Also, are you pre-approved with a local lender yet? {agent_first_name}',
    ),
  ],
  generic: [
    t(
      'generic-still-available',
      'Is this still available (yes + qualify)',
      'Answer yes, then turn the one-liner into a qualifying question.',
      'Yes, {address} is still available! Are you looking to buy in the next few months, and have you had a chance to talk with a lender yet? Happy to set up a time to see it. {agent_first_name}',
    ),
    t(
      'generic-one-word-interested',
      'One-word "interested" reply',
      'A one-word message needs one easy question back.',
      "Thanks for reaching out about {address}! What caught your eye about this one, and what's your timeline for a move? I can send details or set up a showing, whichever helps most. {agent_first_name}",
    ),
    t(
      'generic-more-info',
      '"Send me more info"',
      'Give them the headline facts and ask what matters to them.',
      "Happy to! {address} is listed with {listing_brokerage}. Tell me what matters most to you (size, schools, price range, move-in date) and I'll send over the details that fit. Are you already pre-approved? {agent_first_name}",
    ),
    t(
      'generic-tire-kicker-cooldown',
      'Tire-kicker polite cool-down',
      'Stay friendly, leave the door open, and stop spending time on the thread.',
      "No problem at all. If anything changes and you'd like to see {address} or similar homes, just message me here. Wishing you the best with the search! {agent_first_name}",
    ),
    t(
      'generic-ask-what-matters-most',
      'Ask what they need most',
      'Ask one open question so the next message has something to work with.',
      'Thanks for the message about {address}! So I can point you to the right homes, what matters most to you: bedrooms, a yard, the school area, or staying under a certain price? {agent_first_name}',
    ),
    t(
      'generic-book-showing',
      'Send booking link for a showing',
      'They want to see it. Hand them the booking link so they pick the time.',
      "Happy to walk {address} with you. Easiest is to grab a slot here: {agent_booking_url}. Pick whatever works, and I'll have the listing details + buyer agreement ready when we meet. {agent_first_name}",
    ),
    t(
      'generic-book-discovery',
      'Send booking link for a discovery call',
      'Not ready to tour yet. Offer a short call to learn what they want.',
      "If it helps, let's do a quick 15-minute call so I can learn what you're looking for and send you homes that actually fit. Grab any time here: {agent_booking_url}. Talk soon! {agent_first_name}",
    ),
  ],
  scam: [
    t(
      'scam-internal-archive-note',
      '[INTERNAL] Polite ignore + archive recommendation',
      'For you only: why this thread looks like a scam and what to do with it.',
      '[Internal note, do not send] Signals look like a scam pattern (off-platform contact push, fake check, gift card, or impersonation). Recommend: archive the thread, do not reply, do not click links. If they escalate, use the report-and-block template.',
    ),
    t(
      'scam-in-person-az-only',
      'AZ in-person buyers only (firm but polite)',
      'A firm, polite boundary that a real buyer is fine with and a scammer is not.',
      "Thanks for the note. I only work with buyers touring in person here in Arizona, and I keep all conversation on this platform. If that's not you, no worries. {agent_first_name}",
    ),
    t(
      'scam-report-block-instructions',
      '[INTERNAL] Report + block instructions',
      'For you only: the steps to report and block the sender in Marketplace.',
      "[Internal note, do not send] To report and block: open the thread, tap the sender's profile name, choose Report, pick Scam or Fraud, then choose Block. Archive the thread afterwards. Never share codes, links, bank details or personal information.",
    ),
  ],
  awaiting_buyer: [
    t(
      'await-24hr-soft-nudge',
      '24hr soft nudge',
      'One day without an answer: a light, no-pressure nudge.',
      "Hey, my last note on {address} might have gotten buried. No rush on a reply, but if you're still curious about this one (or want me to pull a couple similar options), just say the word. {agent_first_name}",
    ),
    t(
      'await-3day-checkin',
      '3-day still-interested check',
      'Three days quiet: ask directly whether it is still on their list.',
      "Hi again! Just checking in, is {address} still on your list? If the timing or the price isn't right, tell me what would be, and I'll keep an eye out for homes that fit better. {agent_first_name}",
    ),
    t(
      'await-7day-cool-reengage',
      '7-day cool re-engage',
      'A week quiet: re-engage with an easy way to book, no pressure.',
      "It's been a week, so I'll keep this short. If you'd still like to see {address} or talk through options, you can grab a time that suits you here: {agent_booking_url}. Either way, happy house hunting! {agent_first_name}",
    ),
    t(
      'await-after-showing-no-reply',
      'Post-showing, no reply',
      'After a showing: ask for honest feedback so you learn what they want.',
      "Thanks again for touring {address}! I'd love your honest take, even if it's a no. What did you like, and what would you change? It helps me find the right next home for you. {agent_first_name}",
    ),
    t(
      'await-after-disclosures-sent',
      'Post-disclosures, no acknowledgment',
      'Disclosures went out without an answer: confirm they arrived and offer help.',
      'Hi! Just making sure the disclosures for {address} from {listing_brokerage} came through okay. Happy to walk you through anything that looks confusing, or answer questions before you decide on next steps. {agent_first_name}',
    ),
    t(
      'await-thread-restart',
      'Cold thread restart with new value',
      'A long-cold thread: restart it with something new to offer.',
      "Hi! It's been a while since we talked about {address}. A few new homes just came up in the area that might fit what you were after. Want me to send over the best two or three? {agent_first_name}",
    ),
  ],
};

export function templatesFor(category: string): ReplyTemplate[] {
  return Object.prototype.hasOwnProperty.call(replyTemplates, category)
    ? replyTemplates[category as TriageCategory]
    : [];
}

export function isCoachingCard(template: ReplyTemplate): boolean {
  return template.label.startsWith('[INTERNAL]') || template.template.startsWith('[Internal note');
}

/** Fills every {name} token whose value is present and not blank; the others stay as they are. */
export function fillTemplate(text: string, values: Record<string, string | undefined | null>): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (token, name: string) => {
    const value = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
    return value !== undefined && value !== null && String(value).trim() !== '' ? String(value) : token;
  });
}

export const CATEGORY_CHIPS: Record<TriageCategory, { label: string; color: string; bg: string }> = {
  buyer: { label: 'Real Buyer', color: '#065f46', bg: '#d1fae5' },
  generic: { label: 'Generic / Qualify', color: '#92400e', bg: '#fef3c7' },
  scam: { label: 'Likely Scam', color: '#991b1b', bg: '#fee2e2' },
  awaiting_buyer: { label: 'Awaiting Buyer', color: '#475569', bg: '#e2e8f0' },
};

export interface ObjectionScript {
  id: string;
  objection: string;
  tags: string[];
  response: string;
}

export const objectionScripts: ObjectionScript[] = [
  {
    id: 'one-house',
    objection: 'I just want to see one house',
    tags: ['non-committal', 'single-tour'],
    response:
      "Totally get it. The catch is, since the NAR settlement, I'm required to have a 1-page buyer agreement signed before I can walk you through any home. It can be for just that one house if that's all you want — takes 60 seconds to sign. Want me to send it over?",
  },
  {
    id: 'why-do-i-need',
    objection: 'Why do I need to sign anything just to look at a house?',
    tags: ['pushback', 'education'],
    response:
      "Fair question! Since the 2024 rule change, every buyer agent needs a short written agreement signed before a showing. It just spells out what I do for you. We can keep it to one house and one tour, so you're not committing to anything beyond that visit.",
  },
  {
    id: 'no-commission',
    objection: "I'm not paying a commission, I thought the seller pays",
    tags: ['compensation', 'post-settlement'],
    response:
      "Good news: often the seller still covers it. Since the 2024 settlement the agreement just has to say in writing how I'm paid before a showing. We can write it so you owe nothing beyond what the seller offers, and keep it to just this one home.",
  },
  {
    id: 'another-agent',
    objection: "I'm already working with another agent",
    tags: ['existing-rep'],
    response:
      "Thanks for telling me, I never want to step on another agent's toes. Your agent can reach out to the listing side and set up the showing for you. If things change down the road, I'm happy to help. Good luck with the search!",
  },
  {
    id: 'trust-issue',
    objection: "I don't want to be locked into anything",
    tags: ['commitment-fear'],
    response:
      'Totally fair, nobody likes being locked in. Since the 2024 rule, I need a written agreement before a showing, but it can be as small as one house, one tour, one day. When the day is over, so is the agreement. No strings attached beyond that.',
  },
  {
    id: 'lender-question',
    objection: "I haven't talked to a lender yet",
    tags: ['pre-approval'],
    response:
      "No problem, lots of buyers start there. I can introduce you to a couple of local lenders who answer fast, so you know your budget before we tour. We'll still need a short buyer agreement before the showing, and it can cover just this one home.",
  },
  {
    id: 'cash-buyer',
    objection: "I'm paying cash, do I still need to sign?",
    tags: ['cash', 'post-settlement'],
    response:
      'Cash is great, it makes everything smoother. The rule since the 2024 settlement applies to every buyer though, cash or loan: a written buyer agreement before any showing. It can be just for this one house and one tour, and takes about a minute to sign.',
  },
  {
    id: 'online-shopper',
    objection: "I'm just browsing online for now",
    tags: ['early-stage', 'discovery'],
    response:
      "That's a great place to start. Browse away, and send me anything that catches your eye. When you want to step inside one, the 2024 rule means a quick buyer agreement first, and it can cover only that home and that day. No pressure until then.",
  },
];

export function searchObjections(query: string): ObjectionScript[] {
  const q = query.trim().toLowerCase();
  if (q === '') return objectionScripts;
  return objectionScripts.filter(
    (s) =>
      s.objection.toLowerCase().includes(q) ||
      s.tags.some((tag) => tag.toLowerCase().includes(q)) ||
      s.response.toLowerCase().includes(q),
  );
}

export interface AgreementEmailInput {
  buyerEmail?: string;
  buyerName?: string;
  listingAddress?: string;
  agentFirstName?: string;
  agentBrokerage?: string;
  agentPhone?: string;
}

export function agreementEmailLink(input: AgreementEmailInput): string {
  const name = input.buyerName?.trim();
  const address = input.listingAddress?.trim();
  const subject = address ? `Quick step before we tour ${address}` : 'Quick step before we tour';
  const signature = input.agentFirstName?.trim()
    ? [input.agentFirstName.trim(), input.agentBrokerage?.trim(), input.agentPhone?.trim()]
        .filter((line): line is string => !!line)
        .join('\n')
    : '[Your name]';
  const body = [
    name ? `Hi ${name},` : 'Hi,',
    '',
    'Excited to walk a home with you. Quick housekeeping step: since August 2024, every buyer agent has to have a 1-page buyer agreement signed before we can step inside any property. It can be written for just this one showing, just this one home, or longer — your call.',
    '',
    "I'll send the document over for an e-signature next. Takes about 60 seconds. Once that's done I'll line up the showing.",
    '',
    'Any questions before I send it?',
    '',
    signature,
  ].join('\n');
  return (
    `mailto:${encodeURIComponent(input.buyerEmail?.trim() ?? '')}` +
    `?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`
  );
}
