/*
 * Declares plain data structs and, beside each, the key table through which it is converted from
 * and to JSON. ListingInput and VoiceStyle are the building blocks, and the request records nest
 * them under their own keys. InviteInput is the exception: its hand-written Codec reads the event
 * label and the writing preferences from one flat object. Sampling settings stay optional until
 * the *_or_default accessors of GenerateOptions fill the gaps. A new field needs both a member and
 * a TV_FIELD entry, or it will not take part in the conversion.
 */
#pragma once

// The records in which the page hands listings, writing preferences and on-device generation requests to the
// program. Keys are lenient so the page can pass a listing row and its settings stores as they stand.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/record.hpp"

namespace tressival::local_ai {

// Listing facts. The value fields keep the JSON exactly as it came (a number, or a text such as "$450,000");
// whoever reads one converts it.
struct ListingInput {
  std::optional<std::string> address;
  std::optional<std::string> city;
  std::optional<std::string> state;
  std::optional<std::string> state_region;
  std::optional<std::string> zip_code;
  // Optional Json rather than a number, because the same fact may arrive as 450000 or "$450,000".
  // format_price accepts both forms, and value_is_meaningful treats 0 and "0" alike as nothing
  // given.
  std::optional<Json> price;
  std::optional<Json> beds;
  std::optional<Json> baths;
  std::optional<Json> sqft;
  std::optional<Json> year_built;
  std::optional<Json> lot_acres;
  std::optional<Json> garage_stalls;
  std::optional<Json> hoa_fee;
  std::optional<std::string> pool;
  // Free text. classify_listing_style looks in it for "rent", "land", "lot" and "vacant" to leave
  // such listings without a style suggestion.
  std::optional<std::string> property_type;
  // Three keys lead here, so a reader working from an object finds the listing text in this field
  // whichever of them the row uses.
  std::optional<std::string> remarks;
  // This field and `description` are marked positional-only because their names already serve as
  // alternate keys of `remarks`; without the mark one key would have two claimants.
  std::optional<std::string> public_remarks;
  std::optional<std::string> description;
  std::optional<std::string> features;
  std::optional<std::string> mls_id;
  std::optional<std::string> listing_brokerage;
  std::optional<std::string> brokerage;
};
// The keys `public_remarks` and `description` fill `remarks`; their own fields come only from the array form.
TV_RECORD(ListingInput, TV_FIELD(address, records::kDefaulted), TV_FIELD(city, records::kDefaulted),
          TV_FIELD(state, records::kDefaulted), TV_FIELD(state_region, records::kDefaulted),
          TV_FIELD(zip_code, records::Alt{"zip"}, records::kDefaulted),
          TV_FIELD(price, records::Alt{"list_price"}, records::kDefaulted),
          TV_FIELD(beds, records::Alt{"bedrooms"}, records::kDefaulted),
          TV_FIELD(baths, records::Alt{"bathrooms"}, records::kDefaulted),
          TV_FIELD(sqft, records::Alt{"square_feet"}, records::kDefaulted),
          TV_FIELD(year_built, records::kDefaulted), TV_FIELD(lot_acres, records::kDefaulted),
          TV_FIELD(garage_stalls, records::kDefaulted), TV_FIELD(hoa_fee, records::kDefaulted),
          TV_FIELD(pool, records::kDefaulted), TV_FIELD(property_type, records::kDefaulted),
          TV_FIELD(remarks, records::Alt{"public_remarks", "description"}, records::kDefaulted),
          TV_FIELD(public_remarks, records::kPositionalOnly, records::kDefaulted),
          TV_FIELD(description, records::kPositionalOnly, records::kDefaulted),
          TV_FIELD(features, records::Alt{"features_summary"}, records::kDefaulted),
          TV_FIELD(mls_id, records::Alt{"mls_number"}, records::kDefaulted),
          TV_FIELD(listing_brokerage, records::kDefaulted), TV_FIELD(brokerage, records::kDefaulted))

// The agent's writing preferences; the camelCase, ai* and compliance* keys are where the page's settings
// stores keep the same values.
struct VoiceStyle {
  // May hold more than a prompt uses: select_voice_examples takes at most six and skips those
  // under 40 characters.
  std::vector<std::string> voice_examples;
  std::optional<std::string> tone;
  std::optional<std::string> audience;
  // A field of its own, not another spelling of `audience`: the key "aiAudience" fills this one
  // and leaves `audience` alone.
  std::optional<std::string> ai_audience;
  // The switches start as false, so a VoiceStyle built in code without them asks for none of the
  // extras.
  bool include_emojis = false;
  bool include_hashtags = false;
  bool include_bullet_points = false;
  bool include_address = false;
  // Separate from ListingInput::features. The two cannot mix, since requests carry the listing and
  // the preferences under different keys.
  std::optional<std::string> features;
  std::optional<std::string> agent_name;
  std::optional<std::string> agent_license;
  std::optional<std::string> brokerage_name;
  // Order matters: first_translation_language picks the first entry that is neither blank nor
  // English, so {"English", "French", "Korean"} gives "French".
  std::vector<std::string> languages;
  // Kept as text here; parse_length_class accepts "short", "medium" and "long" in any case and
  // gives an empty optional for other words.
  std::optional<std::string> length;
  bool call_to_action = false;
  // A preset key such as "tour", matched by cta_text without regard to case; an absent or unknown
  // one selects the "message" wording.
  std::optional<std::string> cta_preset;
  // Text for parse_price_mention, which takes words such as "show" or "hide" and reads an unknown
  // one as no preference.
  std::optional<std::string> price_mention;
  // Optional around the vector so that a list never given can be told from one given empty.
  std::optional<std::vector<std::string>> highlight_fields;
};
// The first name in each entry is the member itself and the Alt names are further keys for it.
// Renaming a member therefore also changes a JSON key the page may use.
TV_RECORD(VoiceStyle, TV_FIELD(voice_examples, records::kDefaulted), TV_FIELD(tone, records::kDefaulted),
          TV_FIELD(audience, records::kDefaulted),
          TV_FIELD(ai_audience, records::Alt{"aiAudience"}, records::kDefaulted),
          TV_FIELD(include_emojis, records::Alt{"includeEmojis", "aiEmojis"}, records::kDefaulted),
          TV_FIELD(include_hashtags, records::Alt{"includeHashtags", "aiHashtags"}, records::kDefaulted),
          TV_FIELD(include_bullet_points, records::Alt{"includeBulletPoints", "aiBulletPoints"},
                   records::kDefaulted),
          TV_FIELD(include_address, records::Alt{"includeAddress", "aiIncludeAddress"}, records::kDefaulted),
          TV_FIELD(features, records::kDefaulted),
          TV_FIELD(agent_name, records::Alt{"agentName", "complianceName"}, records::kDefaulted),
          TV_FIELD(agent_license, records::Alt{"agentLicense"}, records::kDefaulted),
          TV_FIELD(brokerage_name, records::Alt{"brokerageName", "complianceBrokerage"}, records::kDefaulted),
          TV_FIELD(languages, records::Alt{"language"}, records::kDefaulted),
          TV_FIELD(length, records::Alt{"aiLength"}, records::kDefaulted),
          TV_FIELD(call_to_action, records::Alt{"callToAction", "aiCallToAction"}, records::kDefaulted),
          TV_FIELD(cta_preset, records::Alt{"ctaPreset", "aiCtaPreset"}, records::kDefaulted),
          TV_FIELD(price_mention, records::Alt{"priceMention", "aiPriceMention"}, records::kDefaulted),
          TV_FIELD(highlight_fields, records::Alt{"highlightFields"}, records::kDefaulted))

// Open-house options: the writing preferences are read from the same object as the event label, not nested.
// Only the object form is accepted (see the Codec below).
struct InviteInput {
  // Read under "event_label" or "openHouseEventLabel", next to the VoiceStyle keys. No field of
  // VoiceStyle may take this name, because encode writes the label first and a voice key of the
  // same name would overwrite it.
  std::optional<std::string> event_label;
  VoiceStyle voice;
};

}  // namespace tressival::local_ai

namespace tressival::records {

// Must come before the TV_RECORD lines of the requests that hold an InviteInput: C++ requires an
// explicit specialization to be declared before its first use. It also belongs in the namespace of
// the template, which is why local_ai is closed and reopened around it.
template <>
struct Codec<local_ai::InviteInput> {
  // Refuses a value that is not an object, then decodes the whole object twice, once for the label
  // and once for the preferences; the first error ends it.
  static Result<local_ai::InviteInput> decode(const Json& v);
  // Writes the preferences flat beside the label, so the result has the shape that decode reads.
  static OrderedJson encode(const local_ai::InviteInput& v);
};

}  // namespace tressival::records

namespace tressival::local_ai {

// Six optional generation settings; an absent one takes its default when the generation starts.
struct GenerateOptions {
  // Static members are not part of aggregate initialization, so the braces in
  // GenerateRequestV2::options() fill just the six optionals below.
  static constexpr float kDefaultTemperature = 0.75f;
  static constexpr float kDefaultTopP = 0.9f;
  static constexpr float kDefaultRepeatPenalty = 1.15f;
  static constexpr std::uint32_t kDefaultMaxTokens = 600;
  static constexpr std::uint32_t kDefaultSeed = 1234;
  static constexpr std::uint32_t kDefaultContextSize = 4096;

  // The order of these six is relied on by GenerateRequestV2::options(), which fills them by
  // position.
  std::optional<float> temperature;
  std::optional<float> top_p;
  std::optional<float> repeat_penalty;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::uint32_t> seed;
  std::optional<std::uint32_t> context_size;

  // Only an absent value takes the default. An explicit 0 is kept, so a temperature of 0 stays 0
  // and does not turn into 0.75; the same holds for the other accessors.
  float temperature_or_default() const { return temperature.value_or(kDefaultTemperature); }
  float top_p_or_default() const { return top_p.value_or(kDefaultTopP); }
  float repeat_penalty_or_default() const { return repeat_penalty.value_or(kDefaultRepeatPenalty); }
  std::uint32_t max_tokens_or_default() const { return max_tokens.value_or(kDefaultMaxTokens); }
  std::uint32_t seed_or_default() const { return seed.value_or(kDefaultSeed); }
  std::uint32_t context_size_or_default() const { return context_size.value_or(kDefaultContextSize); }
};
TV_RECORD(GenerateOptions, TV_FIELD(temperature, records::kDefaulted), TV_FIELD(top_p, records::kDefaulted),
          TV_FIELD(repeat_penalty, records::kDefaulted), TV_FIELD(max_tokens, records::kDefaulted),
          TV_FIELD(seed, records::kDefaulted), TV_FIELD(context_size, records::kDefaulted))

// `req` of generate_v2: a free prompt with explicit sampling settings.
struct GenerateRequestV2 {
  // Both prompt texts are declared without kDefaulted, unlike `system` in the description and
  // invite requests, where it is optional.
  std::string system;
  std::string user;
  std::optional<float> temperature;
  std::optional<float> top_p;
  std::optional<float> repeat_penalty;
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::uint32_t> seed;
  std::optional<std::uint32_t> context_size;

  GenerateOptions options() const {
    // Filled by position. The first three share one type and so do the last three, so a swapped
    // pair would compile and silently exchange, say, temperature and top_p.
    return GenerateOptions{temperature, top_p, repeat_penalty, max_tokens, seed, context_size};
  }
};
TV_RECORD(GenerateRequestV2, TV_FIELD(system), TV_FIELD(user), TV_FIELD(temperature, records::kDefaulted),
          TV_FIELD(top_p, records::kDefaulted), TV_FIELD(repeat_penalty, records::kDefaulted),
          TV_FIELD(max_tokens, records::kDefaulted), TV_FIELD(seed, records::kDefaulted),
          TV_FIELD(context_size, records::kDefaulted))

// `req` of generate_description_v2.
struct GenerateDescriptionRequest {
  ListingInput listing;
  // The preferences may be left out entirely here, whereas the open-house requests hold their
  // InviteInput directly and not as an optional.
  std::optional<VoiceStyle> voice;
  std::optional<std::string> system;
};
TV_RECORD(GenerateDescriptionRequest, TV_FIELD(listing), TV_FIELD(voice, records::kDefaulted),
          TV_FIELD(system, records::kDefaulted))

// `req` of generate_title_v2.
struct GenerateTitleRequest {
  ListingInput listing;
  std::optional<VoiceStyle> voice;
};
TV_RECORD(GenerateTitleRequest, TV_FIELD(listing), TV_FIELD(voice, records::kDefaulted))

// `req` of generate_open_house_invite_v2.
struct GenerateOpenHouseInviteRequest {
  ListingInput listing;
  // Goes through the Codec above, so the preferences sit directly inside "invite" and not under a
  // "voice" key of their own.
  InviteInput invite;
  std::optional<std::string> system;
};
TV_RECORD(GenerateOpenHouseInviteRequest, TV_FIELD(listing), TV_FIELD(invite),
          TV_FIELD(system, records::kDefaulted))

// `req` of generate_open_house_variants_v2.
struct GenerateOpenHouseVariantsRequest {
  ListingInput listing;
  InviteInput invite;
  // Unsigned, so a negative number has no representation here. The initial 0 gives a request built
  // in code a defined value; the key itself is not marked kDefaulted.
  std::uint64_t count = 0;
};
TV_RECORD(GenerateOpenHouseVariantsRequest, TV_FIELD(listing), TV_FIELD(invite), TV_FIELD(count))

}  // namespace tressival::local_ai
