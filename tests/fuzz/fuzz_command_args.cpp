// The page's arguments of every command, decoded into the record that its body takes. The input is
// "RecordName\n" and a JSON text; an unknown name decodes the value into every record. The evidence file
// name cleaner, the one check of the permission files' page input, takes the raw bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/ai.hpp"
#include "commands/auth.hpp"
#include "commands/conversations.hpp"
#include "commands/cross_brokerage_permissions.hpp"
#include "commands/facebook.hpp"
#include "commands/features.hpp"
#include "commands/listing_agent_contacts.hpp"
#include "commands/listings.hpp"
#include "commands/posting.hpp"
#include "commands/posting_via_extension.hpp"
#include "local_ai/records.hpp"
#include "support/json.hpp"
#include "support/record.hpp"

namespace tv = tressival;

namespace {

// Decoded, and encoded again as the program writes records back (argument records are never re-read).
template <class T>
void decode_one(const tv::Json& value) {
  auto decoded = tv::records::decode<T>(value);
  if (decoded)
    (void)tv::records::encode(*decoded).dump(-1, ' ', false, tv::OrderedJson::error_handler_t::replace);
}

template <class T>
std::string_view arg_name() {
  if constexpr (tv::records::Record<T>)
    return tv::records::record_name<T>();
  else if constexpr (std::is_same_v<T, std::string>)
    return "String";
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return "Strings";
  else
    return "LookupQueries";
}

template <class T>
bool decode_named(std::string_view name, const tv::Json& value) {
  if (!name.empty() && name != arg_name<T>()) return false;
  decode_one<T>(value);
  return true;
}

template <class... T>
bool decode_all(std::string_view name, const tv::Json& value) {
  return (decode_named<T>(name, value) | ...);
}

// The argument types of the command table; false when the name is none of them.
bool decode_command_args(std::string_view name, const tv::Json& value) {
  namespace c = tv::commands;
  namespace l = tv::local_ai;
  return decode_all<c::LoginCredentials, c::RefreshTokenParams, c::SignupCredentials, c::ResetPasswordParams,
                    c::VerifyOtpParams, c::GetFeatureRequestsParams, c::VoteFeatureRequestParams,
                    c::SubmitFeatureRequestParams, c::FetchListingsParams, c::FetchListingDetailParams,
                    c::FetchFacebookListingsParams, c::PostOneListingViaExtensionParams,
                    c::UploadPhotosParams, c::PhotoOffsetParams, c::FingerprintPhotoParams,
                    c::ProcessPhotoParams, c::GenerateVariantsParams, c::DeleteListingsParams,
                    c::DeleteListingParams, c::UpdatePriceParams, c::MarkSoldParams, c::RenewListingParams,
                    c::GenerateReplyParams, c::MatchConversationsParams, c::SetAiModeParams,
                    c::GenerateAiCopyParams, c::GenerateAiVariantsParams, c::GeneratePersonaParams,
                    l::GenerateDescriptionRequest, l::GenerateOpenHouseInviteRequest, l::GenerateRequestV2,
                    l::GenerateTitleRequest, l::GenerateOpenHouseVariantsRequest, std::vector<c::LookupQuery>,
                    std::vector<std::string>, std::string>(name, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)tv::commands::sanitize_evidence_filename(input);

  const std::size_t line_end = input.find('\n');
  std::string_view name = line_end == std::string_view::npos ? std::string_view{} : input.substr(0, line_end);
  const std::string_view text = line_end == std::string_view::npos ? input : input.substr(line_end + 1);
  auto value = tv::support::parse_json(text);
  if (!value) return 0;
  if (!decode_command_args(name, *value)) decode_command_args({}, *value);
  return 0;
}
