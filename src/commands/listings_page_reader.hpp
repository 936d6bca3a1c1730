#pragma once

// A page of listing rows read from its text straight to the rows' held texts. A walk reads a hundred pages
// of a thousand rows each, and building, sorting and writing out their trees was most of its time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace tressival::commands {

struct HeldListingsPage {
  std::vector<OrderedJson> rows;            // each made by `support::written_json`
  std::optional<std::string> last_text_id;  // the last row's `id`, when that row is an object with a text one
};

// What `parse_listings_page` and then `hold_listing_rows` make of a page, byte for byte and with the same
// warnings, in one pass over its text. None, with nothing logged, for a text it leaves to them: one that
// is not a well-formed JSON array, or holds objects below the rows, keys with escapes, numbers it cannot
// read the way the tree reader does, or arrays nested deeper than rows have any reason to be.
std::optional<HeldListingsPage> read_held_listings_page(std::string_view body, std::string_view public_url);

}  // namespace tressival::commands
