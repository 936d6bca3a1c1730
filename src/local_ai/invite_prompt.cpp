/*
 * Builds the two texts for an open-house invitation: a fixed system text, and a user prompt put
 * together from the listing and the invitation record. build_invite_prompt first prepares the
 * address, remarks, timing and fact lines, then appends sections to one string in a fixed order:
 * framing, voice examples, timing, property, features, remarks, agent, preferences, rules.
 * Sections that may be empty go through add_invite_section, which leaves them out. The closing
 * rules refer back to PROPERTY by name, so that label and the rule wording have to change
 * together.
 */
#include "local_ai/invite_prompt.hpp"

#include "local_ai/description_prompt.hpp"
#include "local_ai/prompts.hpp"
#include "local_ai/text_lines.hpp"
#include "support/strings.hpp"

namespace tressival::local_ai {
namespace {

// The 250-word ceiling and the ban on mentioning schools, race, religion, disability and familial
// status stand only in this text; kHardRules does not repeat them, so sending the user prompt
// alone loses both. The lead format is stated in both texts and must stay the same in each.
constexpr std::string_view kInviteSystem =
    "You write Facebook Marketplace OPEN HOUSE invitations the way a human real estate marketing "
    "professional "
    "writes them — short, confident, specific, conversational. Plain text only. The post must lead with "
    "`OPEN "
    "HOUSE <date and time> · <FULL STREET ADDRESS>` and end with the same date+time+address line. Never "
    "invent "
    "features, statistics, market commentary, or services. Never mention schools, race, religion, "
    "disability, "
    "or familial status. Never promise refreshments, raffles, gifts, or contacts that are not in the data. "
    "Under "
    "250 words. 2-3 short paragraphs. Conversational, not feature-bullets.";

// Comes before any listing data, so the model reads the facts that follow as material for an event
// and not for a sale. The blank line at its end separates it from the next section, whichever that
// is.
constexpr std::string_view kFraming =
    "Write a Facebook Marketplace post inviting people to an OPEN HOUSE EVENT.\n\n"
    "This is NOT a sale listing. This is an invitation to a scheduled tour event at a property. The goal is "
    "for "
    "people to mark the date and show up, NOT to describe what is for sale.\n\n";

// The rules the model is held to, whatever the input; they follow every invitation prompt unchanged.
constexpr std::string_view kHardRules =
    "\n=== HARD RULES ===\n"
    "1. Open with the OPEN HOUSE event — NOT with \"FOR SALE\" or \"FOR LEASE\".\n"
    "2. The FIRST SENTENCE must contain a concrete specific: the actual street address, the actual time, OR "
    "a real feature from the PROPERTY data. NEVER open with abstract qualities like \"something special\" or "
    "vague phrases like \"in a way you don't expect\".\n"
    "3. INCLUDE THE FULL STREET ADDRESS (the value in the Address field of PROPERTY above) somewhere in the "
    "post. Lot numbers or community names alone are NOT enough — buyers need a real street address to show "
    "up.\n"
    "4. End with a final line in this format: \"<open-house time> · <full street address>\". Example: "
    "\"Saturday 11am-2pm · 21018 N 104th ST, Scottsdale, AZ\".\n"
    "5. 2-3 short paragraphs followed by the final time-and-address line. Conversational, not "
    "feature-bullets.\n"
    "6. Do NOT write \"FOR SALE\", \"FOR LEASE\", \"Listed at $\", or any sale-listing intro.\n"
    "7. Mention the listing price ONLY if it adds urgency, never as the headline.\n"
    "8. Only reference features that appear in the PROPERTY section above. Do NOT invent market commentary, "
    "pricing context, or appraisal comparisons.\n"
    "9. Plain text. No markdown.\n"
    "\n"
    "=== BANNED PHRASES (these make copy sound generic-AI — never use any) ===\n"
    "- \"in a way (you / most people) (don't / do not / wouldn't / would not) expect\"\n"
    "- \"something special\", \"truly special\"\n"
    "- \"an opportunity to\", \"the opportunity to\"\n"
    "- \"you'll discover\", \"discover the\", \"step into\"\n"
    "- \"this rare\", \"this stunning\", \"this exceptional\", \"this remarkable\", \"this unique\"\n"
    "- \"experience the difference\", \"experience the magic\"\n"
    "- \"won't last long\", \"won't last\", \"act fast\", \"don't miss out\", \"must see\"\n"
    "- \"nestled in\", \"tucked away in\", \"boasts\", \"boasting\"\n"
    "- \"show off this home\", \"really show off\"\n"
    "- \"feels seamless\", \"indoor/outdoor living\"\n"
    "- \"make memories\", \"create memories\", \"where memories are made\"\n"
    "- \"your dream home\", \"a dream come true\"\n"
    "- \"below market\", \"below appraisals\", \"priced well\", \"best deal\"\n"
    "- \"rural feel without being isolated\" or any similar vague qualifier sentence\n"
    "\n"
    "=== BANNED — UNAUTHORIZED PROMISES (NEVER make commitments on the agent's behalf) ===\n"
    "The agent has NOT authorized you to promise refreshments, gifts, raffles, contacts, or services to "
    "buyers. Saying these things creates obligations the agent never agreed to.\n"
    "- \"cocktails on me\", \"drinks on me\", \"drinks provided\", \"wine and cheese\"\n"
    "- \"refreshments\", \"snacks\", \"treats\", \"coffee and donuts\", \"lemonade\", \"appetizers\"\n"
    "- \"raffle\", \"giveaway\", \"free gift\", \"door prize\", \"drawing\"\n"
    "- \"I'll bring X\", \"I'm bringing X\", \"we'll have X\"\n"
    "\n"
    "=== BANNED — FABRICATED INFORMATION SOURCES (NEVER claim access to people/info not in the PROPERTY "
    "data) ===\n"
    "The agent only has the listing data shown above. Don't invent that the agent has access to other people "
    "or info.\n"
    "- \"I have the contractor's contact info on hand\"\n"
    "- \"I have the seller's/builder's/architect's/designer's contact\"\n"
    "- \"I can introduce you to X\" (anyone not in the listing data)\n"
    "- \"I'll get you in touch with X\"\n"
    "- \"Bring questions about X — I have Y\" (where Y is people or info not in the listing)\n"
    "The agent CAN answer questions about the PROPERTY DATA shown. They CANNOT vouch for access to "
    "contractors, designers, or the seller. Only reference info present in the PROPERTY section above.\n"
    "\n"
    "=== BANNED — AI-TELL CLOSING FLOURISHES ===\n"
    "- \"is it true ?!\" / \"right?!\" / \"can you believe it?\"\n"
    "- \"doesn't get better than this\" / \"what's not to love\"\n"
    "- \"you in?\" / \"see you there?\" (don't ask — invite them)\n"
    "End the post with the date+time+address final line. No rhetorical questions.\n"
    "\n"
    "=== REQUIRED LEAD FORMAT ===\n"
    "The FIRST LINE of the post MUST follow this exact format:\n"
    "  OPEN HOUSE <days and times> · <FULL STREET ADDRESS>\n"
    "Examples:\n"
    "  OPEN HOUSE Sat 11am-2pm · 7646 E HIDDEN CANYON ST, MESA, AZ\n"
    "  OPEN HOUSE Sat 11am-2pm, Sun 11am-2pm, Mon 11am-2pm · 6157 E BROADWAY AVE, APACHE JUNCTION, AZ\n"
    "  OPEN HOUSE Sunday 1-4pm · 21018 N 104TH ST #1491, SCOTTSDALE, AZ\n"
    "Then a blank line, then 2-3 short paragraphs of specifics from the listing data.\n"
    "Then the closing line with date+time+address again (same as the lead).\n"
    "\n"
    "=== GOOD vs BAD OPENERS ===\n"
    "BAD: \"Open House is coming to Apache Junction in a way that most people do not expect.\"\n"
    "BAD: \"Saturday 11am-2pm at (blank).\" (placeholder leaked — never write parentheticals)\n"
    "BAD: \"This architectural showpiece blends modern minimalism with Mediterranean warmth.\"\n"
    "GOOD: \"OPEN HOUSE Sat 11am-2pm · 6157 E BROADWAY AVE, APACHE JUNCTION, AZ\"\n"
    "\n"
    "BAD: \"There is something special about the layout and the views.\"\n"
    "GOOD: \"Two primary suites — one up, one down. Pool and spa off the back patio.\"\n"
    "\n"
    "BAD: \"The community here gives a quiet, rural feel without being isolated.\"\n"
    "GOOD: \"The Superstition Mountains sit right at the back of the property.\"\n"
    "\n"
    "BAD: \"Come visit.\" (weak closer)\n"
    "GOOD: Last line repeats the LEAD format — OPEN HOUSE <days+times> · <ADDRESS>\n"
    "\n"
    "Write the open house invitation now. FIRST LINE = OPEN HOUSE <days+times> · <ADDRESS>.\n";

// Appends one titled section, or nothing at all for an empty body, so callers need no check of
// their own. Marker "PREFERENCES" with body "Tone: Warm." adds "\n--- PREFERENCES ---\nTone:
// Warm.\n".
void add_invite_section(std::string& out, std::string_view marker, std::string_view body) {
  if (body.empty()) return;
  out += support::concat({"\n--- ", marker, " ---\n", body, "\n"});
}

}  // namespace

std::string_view invite_system_prompt() {
  return kInviteSystem;
}

// Missing data makes the prompt shorter and is not reported as an error: without voice examples,
// features, remarks, agent details or preferences, what remains is framing, timing, PROPERTY and
// the rules.
std::string build_invite_prompt(const ListingInput& listing, const InviteInput& invite) {
  const VoiceStyle& voice = invite.voice;
  const std::string address = sanitize_optional_prompt_input(listing.address, 200);
  const std::string city = sanitize_optional_prompt_input(listing.city, 100);
  // state_region wins whenever it is set, even to an empty string; state is read only when
  // state_region is absent.
  const std::string region =
      sanitize_optional_prompt_input(listing.state_region ? listing.state_region : listing.state, 50);
  const std::string remarks = sanitize_optional_prompt_input(listing_remarks(listing), 1500);
  // The features come from the voice record inside the invitation, not from the listing.
  const std::string features = sanitize_optional_prompt_input(voice.features, 1000);
  std::string when = sanitize_optional_prompt_input(invite.event_label, 300);
  // The rules ask for a date and time in the first and last lines, so the timing section needs
  // some wording even when event_label is absent or comes out empty.
  if (when.empty()) when = "this weekend";

  std::vector<std::string> facts;
  // Rule 3 in kHardRules sends the model to "the Address field of PROPERTY", so this label has to
  // match that wording.
  facts.push_back("- Address: " + address);
  facts.push_back(support::concat({"- Location: ", city, ", ", region}));
  // A value that is not meaningful gets no line, so the model is not shown a bare label that it
  // might fill in itself. Baths, sqft and garage stalls follow the same rule.
  if (value_is_meaningful(listing.beds)) facts.push_back("- Bedrooms: " + value_to_text(listing.beds));
  if (value_is_meaningful(listing.baths)) facts.push_back("- Bathrooms: " + value_to_text(listing.baths));
  if (value_is_meaningful(listing.sqft)) facts.push_back("- Sqft: " + value_to_text(listing.sqft));
  // Presence is tested before the dereference, because reading an absent optional is undefined
  // behaviour.
  if (listing.pool && !listing.pool->empty()) facts.push_back("- Pool: " + *listing.pool);
  if (value_is_meaningful(listing.garage_stalls))
    facts.push_back(support::concat({"- Garage: ", value_to_text(listing.garage_stalls), " stalls"}));

  std::string out(kFraming);

  const std::vector<std::string> examples = select_voice_examples(voice.voice_examples);
  // With no examples selected, the heading, the instruction and the end marker all go too, so the
  // model is never told to imitate samples that are not there.
  if (!examples.empty()) {
    out +=
        "--- HOW THIS AGENT WRITES (LEARN THEIR VOICE) ---\n"
        "Match the rhythm + word choices below. Do NOT copy content; write in the same voice.\n\n";
    // The index starts at 0 but the labels at 1: two examples appear as "--- Example 1 ---" and
    // "--- Example 2 ---".
    for (std::size_t i = 0; i < examples.size(); ++i)
      out += support::concat({"--- Example ", std::to_string(i + 1), " ---\n", examples[i], "\n\n"});
    out += "--- END EXAMPLES ---\n\n";
  }

  // Timing and property are appended directly and not through add_invite_section, so both headings
  // appear for every input. The rules depend on them.
  out += support::concat({"--- OPEN HOUSE TIMING ---\n", when, "\n\n"});
  out += support::concat({"--- PROPERTY ---\n", join_lines(facts), "\n"});
  add_invite_section(out, "KEY FEATURES (mention ONLY a few that the open house attendees will see)",
                     features);
  add_invite_section(out, "MLS REMARKS (use sparingly)", remarks);

  std::vector<std::string> agent;
  if (auto name = sanitize_optional_prompt_input(voice.agent_name, 100); !name.empty())
    agent.push_back("Hosting agent: " + name);
  if (auto brokerage = sanitize_optional_prompt_input(voice.brokerage_name, 200); !brokerage.empty())
    agent.push_back("Brokerage: " + brokerage);
  // With neither a name nor a brokerage the list is empty, and the heading is dropped as long as
  // join_lines turns an empty list into an empty string.
  add_invite_section(out, "AGENT", join_lines(agent));

  std::vector<std::string> prefs;
  // "Auto" means no preference and adds no line. The comparison is exact, so "auto" in lower case
  // would be passed on as "Tone: auto.".
  if (voice.tone && !voice.tone->empty() && *voice.tone != "Auto")
    prefs.push_back(support::concat({"Tone: ", *voice.tone, "."}));
  // ai_audience is only a fallback for an absent audience, not for an empty or "Auto" one. With
  // audience "Auto" and ai_audience "Investors", the result is "Auto" and no audience line is
  // written.
  const std::string audience = voice.audience ? *voice.audience : voice.ai_audience.value_or("");
  if (!audience.empty() && audience != "Auto") prefs.push_back("Target audience: " + audience);
  if (voice.include_emojis) prefs.push_back("Include 1-2 relevant emojis.");
  if (voice.include_hashtags) prefs.push_back("Include 2-3 hashtags at the end (#OpenHouse, #city, etc).");
  add_invite_section(out, "PREFERENCES", join_lines(prefs));

  // The rules have to come last: they speak of the PROPERTY section "above", and their final line
  // tells the model to start writing.
  out += kHardRules;
  return out;
}

}  // namespace tressival::local_ai
