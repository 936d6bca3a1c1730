// The on-device text cleaners on arbitrary UTF-8: the prompt input cleaner, the model-output stripping of
// every model family, the description and invitation pipelines and the translation clean-up. The input is
// the text, optionally followed by a NUL byte and a JSON object {"listing": {...}, "invite": {...}}.
// Valid text must come out valid.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "local_ai/chat_template.hpp"
#include "local_ai/model_family.hpp"
#include "local_ai/post_process.hpp"
#include "local_ai/prompts.hpp"
#include "local_ai/records.hpp"
#include "local_ai/translate.hpp"
#include "support/json.hpp"
#include "support/record.hpp"
#include "support/utf8.hpp"

namespace tv = tressival;
namespace la = tressival::local_ai;

namespace {

void expect_valid(const std::string& out) {
  if (!tv::support::is_valid_utf8(out)) std::abort();
}

la::ListingInput sample_listing() {
  la::ListingInput l;
  l.address = "12 Alder Lane";
  l.city = "Brookfield";
  l.state = "WI";
  l.price = tv::Json(425000);
  l.beds = tv::Json(3);
  l.baths = tv::Json("2.5");
  l.sqft = tv::Json(1850);
  return l;
}

template <class T>
T decode_or(const tv::Json& parent, const char* key, T fallback) {
  auto it = parent.find(key);
  if (it == parent.end()) return fallback;
  auto decoded = tv::records::decode<T>(*it);
  return decoded ? std::move(*decoded) : fallback;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string text(input.substr(0, nul));
  if (!tv::support::is_valid_utf8(text)) return 0;

  la::ListingInput listing = sample_listing();
  la::InviteInput invite;
  invite.event_label = "Saturday 1-3pm";
  if (nul != std::string_view::npos) {
    auto extra = tv::support::parse_json(input.substr(nul + 1));
    if (extra && extra->is_object()) {
      listing = decode_or(*extra, "listing", listing);
      invite = decode_or(*extra, "invite", invite);
    }
  }

  expect_valid(la::sanitize_prompt_input(text, 2000));
  expect_valid(la::sanitize_prompt_input(text, 12));
  for (auto family : {la::ModelFamily::QwenRealEstateV3, la::ModelFamily::QwenStock,
                      la::ModelFamily::Gemma2It, la::ModelFamily::Gemma3RealEstate}) {
    expect_valid(la::strip_model_output(family, text));
    expect_valid(la::clean_translation(family, text));
  }
  expect_valid(la::clean_description_output(text, listing));
  expect_valid(la::clean_invite_output(text, listing, invite));
  return 0;
}
