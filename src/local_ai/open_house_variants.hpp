#pragma once

// Several open-house invitations for one listing and one event, each from a fixed angle aimed at one kind of
// buyer, each with its own seed.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "local_ai/description_prompt.hpp"
#include "local_ai/generator.hpp"
#include "local_ai/records.hpp"
#include "support/record.hpp"

namespace tressival::local_ai {

struct OpenHouseAngle {
  std::string_view key;
  std::string_view label;
  std::string_view segment;
  std::string_view tone;
  std::string_view audience;
  std::string_view instruction;
};
extern const std::array<OpenHouseAngle, 20> ANGLES;

struct OpenHouseVariant {
  std::string angle;
  std::string label;
  std::string segment;
  std::string text;
};
TV_RECORD(OpenHouseVariant, TV_FIELD(angle), TV_FIELD(label), TV_FIELD(segment), TV_FIELD(text))

struct OpenHouseVariantsResult {
  std::vector<OpenHouseVariant> variants;
  std::string model_family;
};
TV_RECORD(OpenHouseVariantsResult, TV_FIELD(variants), TV_FIELD(model_family))

// The invitation options of one angle: its tone and audience in place of the agent's.
InviteInput angle_invite(const InviteInput& invite, const OpenHouseAngle& angle);
// The invitation prompt with the angle's block after the rules.
std::string build_angle_prompt(const ListingInput& listing, const InviteInput& angled,
                               const OpenHouseAngle& angle);
GenerateOptions variant_options(std::size_t position);

// The first `count` angles in table order; an angle whose cleaned text is blank is left out (with a
// warning). Any failed generation fails the whole call.
asio::awaitable<Result<std::vector<OpenHouseVariant>>> generate_open_house_variants(Generator& generator,
                                                                                    ListingInput listing,
                                                                                    std::uint64_t count,
                                                                                    InviteInput invite);

}  // namespace tressival::local_ai
