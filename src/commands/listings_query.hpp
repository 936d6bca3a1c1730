#pragma once

// The listings fetch's rules without a socket: the query texts, the walk's cursor, the photo addresses
// and the reading of a page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/listings.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::commands {

// `ListingRow`'s keys, with the table's columns renamed where they differ.
inline constexpr std::string_view kListingSelect =
    "id,mls_number:mls_id,address,city,state,state_region,zip_code:zip,list_price:price,price_type,"
    "bedrooms:beds,bathrooms:baths,sqft,property_type,listing_category,brokerage:listing_brokerage,"
    "listing_agent,status,posted_at,photo_count,photo_urls,list_date:created_at,geo_lat,geo_lon,pool_private,"
    "year_built,lot_acres,garage_stalls,listing_ref_id";
inline constexpr std::size_t kListingsPageSize = 1000;
// The most photos a listing holds: a row claiming more gets this many addresses, not millions.
inline constexpr std::uint64_t kMaxListingPhotos = 200;

// The shortest decimal that reads back as the same double, never with an exponent ("250000", "99.5").
std::string format_price(double value);

// The fixed filters and the caller's, in their fixed order, values percent-encoded.
std::string listings_filter_text(const FetchListingsParams& params);

// One batch: highest price first, at most `limit` rows.
std::string listings_batch_path(std::string_view filter, std::uint32_t limit);
// One page of the walk by ascending id, after `cursor` when there is one.
std::string listings_page_path(std::string_view filter, const std::optional<std::string>& cursor);

// What the walk does after a page. Only a last row with a text `id` can carry it on (to the next page,
// when this one is full); a page ending in any other row is kept, ends the walk, and is not announced.
struct ListingsPageStep {
  std::optional<std::string> cursor;  // the next page starts after it; none ends the walk
  bool announce = true;               // a "listings_progress" event for this page
};
ListingsPageStep next_listings_step(const OrderedJson& page);
// The same from the page's number of rows and its last row's `id` when that row is an object with a text
// `id`.
ListingsPageStep next_listings_step(std::size_t row_count, std::optional<std::string> last_text_id);

// "{public_url}/{state}/{mls}/{n}.jpg" for n = 1..count.
std::vector<std::string> listing_photo_urls(std::string_view public_url, std::string_view state_code,
                                            std::string_view mls_number, std::uint64_t count);
// Appends the address of photo `n`.
void append_listing_photo_url(std::string& out, std::string_view public_url, std::string_view state_code,
                              std::string_view mls_number, std::uint64_t n);
// Logs that a listing claiming `count` photos gets addresses for the first kMaxListingPhotos only.
void warn_photo_count_cut(std::string_view mls_number, std::uint64_t count);
// Gives every row object without photo addresses (absent or null) the ones its MLS number and photo
// count make; rows with an empty MLS number or no photos stay as they are. A count above
// kMaxListingPhotos is cut to it, with a warning.
void fill_photo_urls(OrderedJson& rows, std::string_view public_url);

// Appends a read page's rows to `rows` as the page gets them, photo addresses filled, each row held as its
// text (`support::written_json`): a whole walk's rows are held at once, and as trees they take several
// times their text.
void hold_listing_rows(OrderedJson& rows, OrderedJson page, std::string_view public_url);

// The start of an error body that fits in 200 bytes without splitting a character.
std::string_view error_excerpt(std::string_view text);

// A page of rows: a JSON array; objects keep their keys in byte order.
Result<OrderedJson> parse_listings_page(std::string_view body);

// Reads a page and appends its rows to `rows` as `hold_listing_rows` holds them, answering the walk's step
// after it. Most pages go from their text to the held rows in one pass (`read_held_listings_page`); any
// other is read as a tree. A page that cannot be read adds nothing.
Result<ListingsPageStep> take_listings_page(OrderedJson& rows, std::string_view body,
                                            std::string_view public_url);

std::string listing_detail_path(std::string_view listing_id);
std::string facebook_listings_path(std::string_view user_id);

}  // namespace tressival::commands
