/*
 * Builds the PostgREST paths for listing queries and turns the replies into rows held as written
 * JSON text. A walk asks for a page with listings_page_path, hands the body to take_listings_page,
 * and uses the cursor in the returned step for the next path. That function tries the one-pass
 * reader first and falls back to parsing a tree, sorting its keys, filling in photo addresses and
 * writing each row out. Both routes must give the same rows and steps, so a change to the photo,
 * ordering or cursor rules here has to be matched in PageReader.
 */
#include "commands/listings_query.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>

#include "commands/listings_page_reader.hpp"
#include "support/http_client.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace tressival::commands {

using support::url_encode_component;

namespace {

// Compares against ASCII blanks only, so the result depends on no locale and bytes of multi-byte
// characters are never trimmed.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Returns a view into the caller's text, which has to outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Each object's keys in byte order, as reading the text as `Json` would leave them; a key given twice has
// already been folded into its first place with its last value, as `Json` does too. Objects are rebuilt at
// their exact size: the rows of a whole walk are held at once.
void sort_keys(OrderedJson& value) {
  if (value.is_array()) {
    // Array items keep their order; only objects inside them are sorted.
    for (auto& item : value) sort_keys(item);
    return;
  }
  if (!value.is_object()) return;
  auto& members = value.get_ref<OrderedJson::object_t&>();
  // Children go first, while the members still own their values; the rebuild below moves them out.
  for (auto& member : members) sort_keys(member.second);
  auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Sorted members with spare capacity are still rebuilt, to give the slack back.
  if (members.capacity() == members.size() && std::is_sorted(members.begin(), members.end(), by_key)) return;
  // The ordered map stores its keys as const, so the pairs can't be sorted in place. Indices are
  // sorted instead: keys b, a, c give the order 1, 0, 2.
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto at = members.begin();
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return at[a].first < at[b].first; });
  OrderedJson::object_t rebuilt;
  rebuilt.reserve(members.size());
  // Appends without the duplicate search that emplace makes, which is fine because the keys are
  // already unique.
  for (std::size_t i : order) rebuilt.emplace_back(at[i].first, std::move(at[i].second));
  members.swap(rebuilt);
}

// Inserts a member where byte order puts it; the object's other members keep their places.
void set_member_sorted(OrderedJson& object, const std::string& key, OrderedJson value) {
  // A key already there, such as a null photo_urls, gets its new value in place.
  auto it = object.find(key);
  if (it != object.end()) {
    *it = std::move(value);
    return;
  }
  auto& members = object.get_ref<OrderedJson::object_t&>();
  OrderedJson::object_t rebuilt;
  rebuilt.reserve(members.size() + 1);
  bool placed = false;
  for (auto& [k, v] : members) {
    // The new member goes before the first larger key: photo_urls lands between photo_count and
    // price. This relies on the members being sorted already.
    if (!placed && key < k) {
      rebuilt.Container::emplace_back(key, std::move(value));
      placed = true;
    }
    rebuilt.Container::emplace_back(k, std::move(v));
  }
  if (!placed) rebuilt.Container::emplace_back(key, std::move(value));
  members = std::move(rebuilt);
}

}  // namespace

// Fixed notation keeps exponents out of the query: 1000000 gives "1000000", not "1e+06", whose
// plus sign may be read as a space. The buffer has room for the longest finite double, which needs
// fewer than 400 characters.
std::string format_price(double value) {
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buf, end);
}

// The text starts with "&" because the path builders put it straight after the select list.
// Repeated conditions on one column are combined with AND, so both category exclusions hold.
std::string listings_filter_text(const FetchListingsParams& p) {
  std::string out = "&status=eq.A&listing_category=neq.Lease&listing_category=neq.Land";
  // A state of " NV " becomes "&state_region=eq.NV".
  std::string_view state = p.state_region ? trim(*p.state_region) : std::string_view();
  out += "&state_region=eq." + url_encode_component(state.empty() ? std::string_view("AZ") : state);
  // The stars are ilike wildcards, so "Mesa" matches anywhere in the city name, whatever its case.
  if (p.city && !p.city->empty()) out += "&city=ilike.*" + url_encode_component(*p.city) + "*";
  if (p.zip_code && !p.zip_code->empty()) out += "&zip=eq." + url_encode_component(*p.zip_code);
  if (p.property_type && !p.property_type->empty() && *p.property_type != "all")
    out += "&property_type=eq." + url_encode_component(*p.property_type);
  if (p.min_price) out += "&price=gte." + format_price(*p.min_price);
  if (p.max_price) out += "&price=lte." + format_price(*p.max_price);
  return out;
}

// A single request for the highest prices first. It takes no cursor, since an id cursor only works
// with rows ordered by id.
std::string listings_batch_path(std::string_view filter, std::uint32_t limit) {
  return fmt::format("/rest/v1/listings?select={}{}&order=price.desc&limit={}", kListingSelect, filter,
                     limit);
}

// The id order and the "id=gt." condition belong together: each page starts just after the last id
// of the one before, so rows added or removed earlier in the order don't shift it.
std::string listings_page_path(std::string_view filter, const std::optional<std::string>& cursor) {
  std::string path = fmt::format("/rest/v1/listings?select={}{}&order=id.asc&limit={}", kListingSelect,
                                 filter, kListingsPageSize);
  if (cursor) path += "&id=gt." + url_encode_component(*cursor);
  return path;
}

ListingsPageStep next_listings_step(const OrderedJson& page) {
  // Has to come before back(), which needs at least one row.
  if (page.empty()) return {};
  const OrderedJson& last = page.back();
  std::optional<std::string> id;
  if (last.is_object() && last.contains("id") && last.at("id").is_string())
    id = last.at("id").get<std::string>();
  return next_listings_step(page.size(), std::move(id));
}

// Only a full page whose last row has a text id gives a cursor to go on with. The missing id is
// checked before the short page, so such a page is not announced even when it is short. When the
// total is an exact multiple of the page size, the walk makes one more request and ends on an
// empty page.
ListingsPageStep next_listings_step(std::size_t row_count, std::optional<std::string> last_text_id) {
  if (row_count == 0) return {};
  if (!last_text_id) return {.cursor = std::nullopt, .announce = false};
  if (row_count < kListingsPageSize) return {};
  return {.cursor = std::move(last_text_id), .announce = true};
}

std::vector<std::string> listing_photo_urls(std::string_view public_url, std::string_view state_code,
                                            std::string_view mls_number, std::uint64_t count) {
  std::vector<std::string> urls;
  // The cap limits only the reservation; the loop runs to count, which fill_photo_urls and
  // PageReader cut beforehand.
  urls.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxListingPhotos)));
  for (std::uint64_t n = 1; n <= count; ++n) {
    std::string url;
    append_listing_photo_url(url, public_url, state_code, mls_number, n);
    urls.push_back(std::move(url));
  }
  return urls;
}

// Appends without clearing, so PageReader can write many addresses into one buffer. Photo numbers
// start at 1, giving endings such as "/AZ/123/1.jpg".
void append_listing_photo_url(std::string& out, std::string_view public_url, std::string_view state_code,
                              std::string_view mls_number, std::uint64_t n) {
  // The largest 64-bit number has 20 digits, so the conversion can't run out of room. No
  // terminator is written, hence the append by range.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out += public_url;
  out += '/';
  out += state_code;
  out += '/';
  out += mls_number;
  out += '/';
  out.append(digits, end);
  out += ".jpg";
}

void warn_photo_count_cut(std::string_view mls_number, std::uint64_t count) {
  spdlog::warn("[listings] Listing {} claims {} photos; building addresses for the first {}", mls_number,
               count, kMaxListingPhotos);
}

void fill_photo_urls(OrderedJson& rows, std::string_view public_url) {
  if (!rows.is_array()) return;
  for (auto& row : rows) {
    if (!row.is_object()) continue;
    // Any value but null is kept, even an empty array.
    if (auto it = row.find("photo_urls"); it != row.end() && !it->is_null()) continue;
    auto mls = row.find("mls_number");
    std::string_view mls_number = mls != row.end() && mls->is_string()
                                      ? std::string_view(mls->get_ref<const std::string&>())
                                      : std::string_view();
    std::uint64_t count = 0;
    if (auto c = row.find("photo_count"); c != row.end()) {
      // The parser stores non-negative integers as unsigned; the signed branch covers positive
      // values set from code. Negative, fractional or text counts leave 0, and the row is skipped.
      if (c->is_number_unsigned())
        count = c->get<std::uint64_t>();
      else if (c->is_number_integer() && c->get<std::int64_t>() > 0)
        count = static_cast<std::uint64_t>(c->get<std::int64_t>());
    }
    if (mls_number.empty() || count == 0) continue;
    if (count > kMaxListingPhotos) {
      // Warn before the cut, so the message reports the number the listing claimed.
      warn_photo_count_cut(mls_number, count);
      count = kMaxListingPhotos;
    }
    auto st = row.find("state_region");
    // Only a missing or non-text state falls back to "AZ"; unlike in the filter, an empty text
    // stays empty.
    std::string state = st != row.end() && st->is_string() ? st->get<std::string>() : std::string("AZ");
    OrderedJson urls = OrderedJson::array();
    for (auto& u : listing_photo_urls(public_url, state, mls_number, count)) urls.push_back(std::move(u));
    // This may rebuild the row's members and invalidate the iterators found above, so it follows
    // their last use.
    set_member_sorted(row, "photo_urls", std::move(urls));
  }
}

// Photo addresses must be filled in before the rows are written, as the held text is not edited
// afterwards. The page is taken by value and its trees are freed on return.
void hold_listing_rows(OrderedJson& rows, OrderedJson page, std::string_view public_url) {
  fill_photo_urls(page, public_url);
  for (const auto& row : page) rows.push_back(support::written_json(support::json_text(row)));
}

std::string_view error_excerpt(std::string_view text) {
  return support::utf8_cut(text, 200);
}

Result<OrderedJson> parse_listings_page(std::string_view body) {
  // Read with sorted keys, kept in the compact ordered form: the whole walk is held in memory.
  OrderedJson page;
  try {
    page = OrderedJson::parse(body.begin(), body.end());
  } catch (const OrderedJson::exception&) {
    // The reader's own reason, as every other reply reports it.
    auto failed = support::parse_json_body(body);
    // If the second parse accepts the body, there is no error to quote, so a fixed message stands
    // in.
    return err(failed ? std::string("Parse error: invalid JSON") : failed.error());
  }
  if (!page.is_array())
    return err(fmt::format("Parse error: expected a JSON array of listings, found {}",
                           support::describe_json_value(Json(page))));
  sort_keys(page);
  return page;
}

// On an error rows is left untouched, because the body is parsed in full before anything is
// appended.
Result<ListingsPageStep> take_listings_page(OrderedJson& rows, std::string_view body,
                                            std::string_view public_url) {
  if (auto read = read_held_listings_page(body, public_url)) {
    const ListingsPageStep step = next_listings_step(read->rows.size(), std::move(read->last_text_id));
    for (auto& row : read->rows) rows.push_back(std::move(row));
    return step;
  }
  TV_TRY(OrderedJson page, parse_listings_page(body));
  // Worked out before the page is moved away, since it reads the last row's id from the tree.
  const ListingsPageStep step = next_listings_step(page);
  hold_listing_rows(rows, std::move(page), public_url);
  return step;
}

// Encoding the id keeps characters such as "&" from starting another query parameter.
std::string listing_detail_path(std::string_view listing_id) {
  return "/rest/v1/listings?id=eq." + url_encode_component(listing_id) + "&select=*";
}

std::string facebook_listings_path(std::string_view user_id) {
  return "/rest/v1/facebook_listings?user_id=eq." + url_encode_component(user_id) +
         "&select=*&order=created_at.desc";
}

}  // namespace tressival::commands
