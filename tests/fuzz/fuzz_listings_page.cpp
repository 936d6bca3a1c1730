// A page of listing rows, read from its text in one pass and as a tree: wherever the one-pass reader
// answers, the tree reader must take the page too and give the same held rows and the same step of the
// walk. The input is the page's text.

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/listings_page_reader.hpp"
#include "commands/listings_query.hpp"
#include "support/json_text.hpp"

namespace tv = tressival;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (spdlog::set_level(spdlog::level::off), true);
  (void)quiet;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kPublicUrl = "https://cdn.example/listing-photos";

  auto text = tv::commands::read_held_listings_page(body, kPublicUrl);
  if (!text) return 0;  // left to the tree reader, which then answers alone
  auto tree = tv::commands::parse_listings_page(body);
  if (!tree) std::abort();  // a page the tree reader refuses

  const auto step = tv::commands::next_listings_step(*tree);
  const auto text_step = tv::commands::next_listings_step(text->rows.size(), text->last_text_id);
  if (step.cursor != text_step.cursor || step.announce != text_step.announce) std::abort();
  tv::OrderedJson held = tv::OrderedJson::array();
  tv::commands::hold_listing_rows(held, std::move(*tree), kPublicUrl);
  if (held.size() != text->rows.size()) std::abort();
  for (std::size_t i = 0; i < held.size(); ++i)
    if (tv::support::written_json_text(held[i]) != tv::support::written_json_text(text->rows[i]))
      std::abort();
  return 0;
}
