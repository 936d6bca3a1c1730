/*
 * Assembles the user prompt for descriptions, which titles reuse, and holds the fixed system
 * texts. The prompt runs from style examples through property facts, features, remarks,
 * preferences and agent details to the closing rules and the style to write in. Text from the
 * listing and the agent's details pass through a sanitizer with a length limit before they are
 * added, and empty parts leave no heading behind. The order is part of the wording, since several
 * texts refer to what stands above or below them.
 */
#include "local_ai/description_prompt.hpp"

#include <algorithm>

#include "local_ai/prompts.hpp"
#include "local_ai/text_lines.hpp"
#include "support/strings.hpp"
#include "support/unicode.hpp"

namespace tressival::local_ai {
namespace {

constexpr std::string_view kDescriptionSystem =
    "You write Facebook Marketplace listing descriptions the way a human real estate marketing professional "
    "writes them — short, confident, specific, conversational. Plain text only. No markdown, no bullet "
    "points, "
    "no headers. Keep under 250 words. Never invent features, statistics, or market commentary. Match "
    "bedrooms, bathrooms, and sqft exactly to the property data provided. Never mention schools, race, "
    "religion, disability, or familial status. Never promise refreshments, raffles, gifts, or contacts that "
    "are "
    "not in the data. Output ONLY the final listing description. Do NOT restate these instructions and do "
    "NOT "
    "include any 'Thinking Process', analysis, plan, reasoning, or preamble — begin immediately with the "
    "first "
    "sentence of the description.";

constexpr std::string_view kTitleSystem =
    "You write Facebook Marketplace real estate listing titles. Output ONE single line of plain text. "
    "Maximum "
    "70 characters. No bullets, no markdown, no quotes.";

// Meant to follow a complete description prompt, hence the leading line break, the rule and the
// "Now" that turns the task from a description to a title.
constexpr std::string_view kTitleInstructions =
    "\n"
    "---\n"
    "Now write ONE short title for this Facebook Marketplace listing.\n"
    "RULES:\n"
    "- MAX 70 characters\n"
    "- ONE single line\n"
    "- Include the city name\n"
    "- Do NOT include the full street address\n"
    "- Output ONLY the title text\n";

// Says that the property details come below, so the examples must stay ahead of that section. The
// ban on borrowing facts is there because the examples describe other properties.
constexpr std::string_view kExamplesHeader =
    "=== HOW THIS AGENT WRITES (STYLE REFERENCE ONLY) ===\n"
    "Below are real past listings written by the agent. Study ONLY their sentence length, word choices, "
    "rhythm, "
    "and tone. Write the new listing in that same voice.\n"
    "CRITICAL: These are STYLE examples ONLY. Never borrow any facts, features, amenities, room counts, "
    "dimensions, prices, or details from them. Describe ONLY the property in the PROPERTY DETAILS section "
    "below. If a feature is not listed in the property details, do NOT mention it.\n\n";

constexpr std::string_view kImportant =
    "\nIMPORTANT: Only mention features that appear in the property details above. The bedrooms, bathrooms, "
    "and "
    "sqft MUST match exactly. Do not make up any facts. Do NOT begin with a title, the agent name, the "
    "brokerage, or any 'Label: value' header — start directly with the description prose.\n";

// Added only when the voice leaves the address out; the address fact and this rule are
// alternatives.
constexpr std::string_view kAddressRule =
    "ADDRESS: Do NOT state the exact street address (street number + street name) anywhere in the "
    "description. "
    "Refer to the city, neighborhood, or general area only. Never invent a street address.\n";

// An empty body writes nothing, so callers need no check of their own. With the marker KEY
// FEATURES and the body "Deck" it adds a blank line, "=== KEY FEATURES ===" and "Deck".
void add_section(std::string& out, std::string_view marker, std::string_view body) {
  if (body.empty()) return;
  out += support::concat({"\n=== ", marker, " ===\n", body, "\n"});
}

}  // namespace

std::string_view description_system_prompt() {
  return kDescriptionSystem;
}
std::string_view title_system_prompt() {
  return kTitleSystem;
}
std::string_view title_instructions() {
  return kTitleInstructions;
}

// Returns a reference into the listing, so the listing must outlive its use. The result is null
// only when all three fields are absent.
const std::optional<std::string>& listing_remarks(const ListingInput& listing) {
  if (listing.remarks) return listing.remarks;
  if (listing.public_remarks) return listing.public_remarks;
  return listing.description;
}

std::string build_description_prompt(const ListingInput& listing, const VoiceStyle& voice) {
  const std::string address = sanitize_optional_prompt_input(listing.address, 200);
  const std::string city = sanitize_optional_prompt_input(listing.city, 100);
  // state_region wins whenever it is present, even if it is empty; state is not consulted then.
  const std::string region =
      sanitize_optional_prompt_input(listing.state_region ? listing.state_region : listing.state, 50);
  std::string type = sanitize_optional_prompt_input(listing.property_type, 100);
  if (type.empty()) type = "Residential";
  const std::string remarks = sanitize_optional_prompt_input(listing_remarks(listing), 1500);
  const std::string features = sanitize_optional_prompt_input(voice.features, 1000);
  // Taken from the type after its default is filled in: "Rental" makes the price a monthly one,
  // "Residential" does not.
  const bool monthly = support::contains(type, "Rent");

  std::vector<std::string> facts;
  // Without the flag the address is left out of the facts altogether, not just forbidden by the
  // rule further down.
  if (voice.include_address) facts.push_back("- Address: " + address);
  facts.push_back(support::concat({"- Location: ", city, ", ", region}));
  facts.push_back("- Price: " + format_price(listing.price, monthly));
  facts.push_back("- Property Type: " + type);
  // Holds a reference to the listing's field instead of a copy, which is fine because the listing
  // outlives the loop. The two texts enclose the value: a lot of 2 becomes "- Lot: 2 acres".
  struct Line {
    std::string_view before, after;
    const std::optional<Json>& value;
  };
  for (const Line& line :
       {Line{"- Bedrooms: ", "", listing.beds}, Line{"- Bathrooms: ", "", listing.baths},
        Line{"- Sqft: ", "", listing.sqft}, Line{"- Year Built: ", "", listing.year_built},
        Line{"- Lot: ", " acres", listing.lot_acres}, Line{"- Garage: ", " stalls", listing.garage_stalls},
        Line{"- HOA Fee: $", "/mo", listing.hoa_fee}}) {
    // A value without meaning gets no line at all, so the model is not shown a blank it might fill
    // with a guess.
    if (value_is_meaningful(line.value))
      facts.push_back(support::concat({line.before, value_to_text(line.value), line.after}));
  }
  if (listing.pool && !listing.pool->empty()) facts.push_back("- Pool: " + *listing.pool);

  std::string out = "Write a Facebook Marketplace listing description for this property:\n\n";

  const std::vector<std::string> examples = select_voice_examples(voice.voice_examples);
  // With no usable examples the header goes too, as its instructions would refer to nothing.
  if (!examples.empty()) {
    out += kExamplesHeader;
    for (std::size_t i = 0; i < examples.size(); ++i)
      out += support::concat({"--- Example ", std::to_string(i + 1), " ---\n", examples[i], "\n\n"});
    out += "=== END EXAMPLES ===\n\n";
  }

  out += support::concat({"=== PROPERTY DETAILS ===\n", join_lines(facts), "\n"});
  add_section(out, "KEY FEATURES", features);
  add_section(out, "MLS REMARKS", remarks);

  std::vector<std::string> prefs;
  // An empty tone and "Auto" both mean no preference, so neither is written out.
  if (voice.tone && !voice.tone->empty() && *voice.tone != "Auto")
    prefs.push_back(support::concat({"Writing tone/style: ", *voice.tone, "."}));
  // A present audience hides ai_audience even when it is empty; only an absent one lets
  // ai_audience through.
  const std::string audience = voice.audience ? *voice.audience : voice.ai_audience.value_or("");
  if (!audience.empty() && audience != "Auto") prefs.push_back("Target audience: " + audience);
  if (voice.include_emojis) prefs.push_back("Include 2-3 relevant emojis.");
  if (voice.include_hashtags) prefs.push_back("Include relevant hashtags at the end.");
  if (voice.include_bullet_points) prefs.push_back("Include a bullet-point highlights section.");
  add_section(out, "PREFERENCES", join_lines(prefs));

  // Each detail is tested after sanitizing, so one that ends up empty adds no label. If none is
  // left, the whole section disappears.
  std::vector<std::string> agent;
  if (auto name = sanitize_optional_prompt_input(voice.agent_name, 100); !name.empty())
    agent.push_back("Agent Name: " + name);
  if (auto license = sanitize_optional_prompt_input(voice.agent_license, 50); !license.empty())
    agent.push_back("License #: " + license);
  if (auto brokerage = sanitize_optional_prompt_input(voice.brokerage_name, 200); !brokerage.empty())
    agent.push_back("Brokerage: " + brokerage);
  add_section(out, "YOUR AGENT INFO", join_lines(agent));

  // Comes after the agent section because it forbids opening the text with the agent's name or
  // brokerage just given.
  out += kImportant;
  if (!voice.include_address) out += kAddressRule;

  // The tone's own style block comes first. A missing tone, or one without a block, gives way to
  // the style that the listing suggests, and if there is none the plain closing line is used.
  std::optional<std::string_view> block;
  if (voice.tone) block = style_block(*voice.tone);
  if (!block) {
    // suggested ends with this statement while block is read later, so the style's text must not
    // be owned by suggested.
    if (auto suggested = classify_listing_style(listing)) block = suggested->block;
  }
  if (block) {
    out += support::concat(
        {"\n", *block,
         "\nWrite the description now in that exact style, using ONLY features that appear in "
         "the property details above. Plain text only. No markdown.\n"});
  } else {
    out += "\nWrite the description now. Plain text only. No markdown.\n";
  }
  return out;
}

}  // namespace tressival::local_ai
