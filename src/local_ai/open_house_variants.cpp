/*
 * Writes several invitations for one open house by running the same listing through the model once
 * for each angle of a fixed table. For each position the generating coroutine puts the angle's
 * tone and audience into a copy of the invitation options, builds the ordinary invitation prompt
 * from that copy, appends the angle's instruction and picks a seed from the position. The reply is
 * stripped of model markup, cleaned and kept unless nothing is left. The runs follow one another,
 * and table order decides which angles a small count reaches.
 */
#include "local_ai/open_house_variants.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "local_ai/chat_template.hpp"
#include "local_ai/invite_prompt.hpp"
#include "local_ai/post_process.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {

// clang-format off
const std::array<OpenHouseAngle, 20> ANGLES{{
    {"urgency_saturday_only", "Saturday-Only Urgency", "Active buyers", "Direct, energetic", "Active buyers ready to tour",
     "Frame around the open house being Saturday only. Emphasize this is the window to walk through before it goes under contract. Conversational, not hypey. Two short paragraphs. End with the open-house time."},
    {"lifestyle_morning_coffee", "Lifestyle - Morning Coffee", "Emotional buyers", "Warm, sensory, conversational", "Emotional buyers who picture themselves in a home",
     "Open with a sensory lifestyle moment - Saturday mornings on the porch with coffee, weekend dinners with friends. Make the buyer picture themselves living there. Stay grounded in the property's real features. End with open-house time."},
    {"investor_comp_analysis", "Investor Lens - Comps", "Investors", "Analytical, professional", "Real estate investors and second-home buyers",
     "Frame as an opportunity for investors. Mention neighborhood comparables and that you will have comp analysis printed at the open house. Skip the lifestyle copy. Focus on numbers, location strength, and ROI angle. End with the open-house time."},
    {"no_pressure_walkthrough", "No-Pressure Walkthrough", "All buyers", "Encouraging, accessible", "Anyone curious about what an open house is like",
     "Use accessible, jargon-free language. Mention you will walk visitors through the property's features and answer any questions about the process at the open house. Reassuring tone. Do NOT describe a target buyer demographic, age group, or experience level. End with open-house time."},
    {"spacious_layout", "Spacious Layout", "Space-conscious buyers", "Warm, descriptive", "Buyers prioritizing room to spread out",
     "Highlight the spacious features listed in the property data - fenced yard, walk-in pantry, multiple bedrooms, open kitchen, large lot. Describe the SPACE itself and what it enables. Do NOT describe who the home is for. Do NOT mention schools, children, families, retirees, or any buyer demographic. Warm, descriptive tone. End with open-house time."},
    {"single_story_easy_living", "Single-Story / Easy Living", "All buyers", "Calm, practical", "Anyone interested in low-maintenance properties",
     "Frame around the property's ease-of-use features: single-story layout if applicable, low-maintenance yard, no stairs, proximity to amenities. Describe the PROPERTY's practical features. Do NOT describe a buyer demographic, age group, life stage, or family situation. Calm, practical tone. End with open-house time."},
    {"move_up_buyer", "Move-Up Buyer", "Move-up buyers", "Aspirational, encouraging", "Move-up buyers outgrowing a starter home",
     "Speak to buyers tired of outgrowing their starter home. Frame the extra bedrooms, larger lot, or upgraded kitchen as the room to grow into. Aspirational but grounded. End with open-house time."},
    {"right_sized_layout", "Right-Sized Layout", "All buyers", "Thoughtful, descriptive", "Anyone interested in a balanced floor plan",
     "Frame around the property's right-sized features - efficient room mix, manageable yard, hosting-friendly layout. Describe the SPACE and what it makes possible. Do NOT mention life stage (empty-nester, children, grandkids, retirees) or describe a target buyer demographic. Thoughtful, descriptive tone. End with open-house time."},
    {"relocation_new_to_az", "Relocation - New to AZ", "Relocation buyers", "Welcoming, informative", "Buyers relocating to Arizona",
     "Welcome buyers new to Arizona or the local market. Offer to answer area questions at the open house - climate, commute, neighborhood feel. Skip the hard sell - position yourself as a local guide. End with open-house time."},
    {"local_knowledge_comps", "Local Knowledge - Walkscore", "Research-driven buyers", "Authoritative, helpful", "Research-driven buyers who want data",
     "Lead with what you will have on hand at the open house - recent neighborhood comps, walk score, commute times. Position the open house as a data session, not just a tour. End with open-house time."},
    {"event_centric", "Event-Centric", "Casual browsers", "Friendly, low-pressure", "Casual browsers and weekend tourers",
     "Frame the open house itself as the event. Bring the family, bring questions, no pressure. Casual neighborhood-block-party energy. End with the open-house time and address."},
    {"curiosity_driven", "Curiosity - Whats the Area Like", "Window-shopping buyers", "Conversational, intriguing", "Buyers curious about the neighborhood but not committed",
     "Open with a curiosity hook - what is this neighborhood really like. Invite people to stop by and find out, even if they are not ready to buy yet. Low-pressure. End with open-house time."},
    {"buyer_broker_nar", "Buyer-Broker / NAR-Aware", "Educated buyers post-NAR-settlement", "Professional, transparent", "Buyers educated about new buyer agreement rules",
     "Acknowledge the post-NAR-settlement reality. Invite buyers to ask questions about how buyer agreements work in this market. Transparent, professional tone - no scare tactics. End with open-house time."},
    {"value_stack", "Value Stack", "Value-conscious buyers", "Confident, factual", "Value-conscious buyers comparing options",
     "Stack the concrete features against the price point - what the listing actually offers at this price. Factual, no hype. Let the value speak through specifics from the listing details. End with open-house time."},
    {"photo_tour_followup", "Photo-Tour Follow-Up", "Already engaged", "Casual, inviting", "Buyers who have already seen the listing photos online",
     "Frame as a follow-up to the listing photos. The parts that do not photograph well - the natural light, the flow, the view from the kitchen. Invite them to come see what photos miss. End with open-house time."},
    {"light_hearted_coffee", "Light-Hearted - Coffee On Me", "Casual buyers", "Light, friendly", "Casual neighborhood browsers",
     "Light-hearted, short. Stop by for the tour, coffee on me. No hard sell. Two or three sentences max in the body. End with open-house time."},
    {"direct_minimal", "Direct - Minimal", "No-nonsense buyers", "Direct, no-fluff", "No-nonsense buyers who want facts",
     "Direct and minimal. Open Saturday. Tour the home. Ask the agent. Done. Short sentences. No emotional copy. List the key facts from the property details. End with open-house time."},
    {"weekend_drop_in", "Weekend Drop-In", "Weekend tourers", "Casual, inclusive", "Anyone planning their weekend",
     "Frame the open house as a casual weekend stop-by. No pressure - just come walk through and ask questions. Inclusive language. Do NOT mention kids, children, families, or specific buyer demographics. End with open-house time."},
    {"neighborhood_storyteller", "Neighborhood Storyteller", "Area-curious buyers", "Narrative, place-focused", "Buyers who care about neighborhood character",
     "Tell a short story about the neighborhood - what it feels like to live there, what makes it distinct. Use the city name from the listing. Two paragraphs. End by inviting them to the open house to see for themselves."},
    {"agent_intro_personal", "Agent Intro - Personal", "Trust-driven buyers", "Personal, warm", "Buyers who want to know their agent before touring",
     "Brief personal intro from the agent named in the listing details. Why they are hosting this open house, what they love about this property. One paragraph property, one paragraph open-house invite. End with open-house time."},
}};
// clang-format on

InviteInput angle_invite(const InviteInput& invite, const OpenHouseAngle& angle) {
  // Works on a copy, so each angle starts from the agent's original options and nothing carries
  // over from the angle before. Only tone and audience are replaced; the other options pass
  // through unchanged.
  InviteInput angled = invite;
  angled.voice.tone = std::string(angle.tone);
  angled.voice.audience = std::string(angle.audience);
  return angled;
}

// Expects the result of angle_invite, not the agent's own options: the base prompt takes its voice
// from there, and only the instruction is added here. The angle's key, label and segment do not
// enter the prompt at this point.
std::string build_angle_prompt(const ListingInput& listing, const InviteInput& angled,
                               const OpenHouseAngle& angle) {
  std::string out = build_invite_prompt(listing, angled);
  out += "\n=== ANGLE ===\n";
  out += angle.instruction;
  // The angle block comes after the rules, so this closing text repeats that they still hold;
  // without it the last instruction could be taken to outweigh them.
  out +=
      "\n\nUse the ANGLE framing above to shape the post. All HARD RULES and BANNED PHRASES above still "
      "apply.\n";
  return out;
}

// The position is the index into ANGLES. It changes nothing but the seed, so differences between
// two variants come from the angle and the seed, not from other sampling settings.
GenerateOptions variant_options(std::size_t position) {
  GenerateOptions o;
  o.temperature = 0.75f;
  o.top_p = 0.9f;
  o.repeat_penalty = 1.15f;
  // A reply that uses all 600 tokens leaves 4096 - 600 = 3496 tokens of the context for the system
  // prompt, the listing and the angle. Raising this limit or lengthening the instructions eats
  // into that room.
  o.max_tokens = 600;
  // Position 0 runs with the default seed itself and position 3 with the default plus 3, so no two
  // angles of one call share a seed, and the same angle gets the same seed in a later call.
  o.seed = GenerateOptions::kDefaultSeed + static_cast<std::uint32_t>(position);
  // The same size for every variant lets the loaded model's kept context serve the whole series; a
  // size that varied by position would defeat that reuse.
  o.context_size = 4096;
  return o;
}

// The listing and the options are taken by value because they must live in the coroutine's frame
// across the awaits. The generator is only referenced, so the caller has to keep it alive until
// the coroutine has finished.
asio::awaitable<Result<std::vector<OpenHouseVariant>>> generate_open_house_variants(Generator& generator,
                                                                                    ListingInput listing,
                                                                                    std::uint64_t count,
                                                                                    InviteInput invite) {
  // Zero is an error and not an empty list, so an empty result can only mean that every requested
  // angle was dropped.
  if (count == 0) co_return err("IO error: count must be >= 1 — no variants requested");
  // This bound is what keeps ANGLES[i] inside the table: 20 is accepted, 21 is refused. It comes
  // before any use of the generator, so a bad count costs no model time.
  if (count > ANGLES.size())
    co_return err(fmt::format(
        "IO error: count {} exceeds available angles {} — request fewer variants or extend ANGLES", count,
        ANGLES.size()));
  // Asked only so that a failure here ends the call before the first prompt is built. The value is
  // discarded because each reply brings its own family.
  TV_CO_TRY(auto family, co_await generator.loaded_family());
  (void)family;
  std::vector<OpenHouseVariant> variants;
  // The index picks both the angle and the seed. A count of 3 gives urgency_saturday_only,
  // lifestyle_morning_coffee and investor_comp_analysis, so reordering the table changes what
  // small counts return.
  for (std::size_t i = 0; i < count; ++i) {
    const OpenHouseAngle& angle = ANGLES[i];
    const InviteInput angled = angle_invite(invite, angle);
    // A failure returns at once and discards the variants already collected; the caller gets
    // either the finished list or the error, not a part of it.
    TV_CO_TRY(auto out,
              co_await generator.chat(std::string(invite_system_prompt()),
                                      build_angle_prompt(listing, angled, angle), variant_options(i)));
    // Stripping comes first and uses the family that produced this reply, since the markup to
    // remove depends on the model. The cleaning step gets the same angled options as the prompt,
    // so both work from one tone and audience.
    std::string text = clean_invite_output(strip_model_output(out.family, out.raw), listing, angled);
    // A dropped angle is not replaced by the next one in the table: with a count of 5 and one
    // blank reply, the caller gets 4 variants and the sixth angle is not tried.
    if (support::is_blank(text)) {
      spdlog::warn("[open_house_variants] dropping angle {} — post-processing emptied the body", angle.key);
      continue;
    }
    // The table holds string views, so the key, label and segment are copied into strings that the
    // record owns; the text is moved because it is not needed again.
    variants.push_back(
        {std::string(angle.key), std::string(angle.label), std::string(angle.segment), std::move(text)});
  }
  co_return variants;
}

}  // namespace tressival::local_ai
