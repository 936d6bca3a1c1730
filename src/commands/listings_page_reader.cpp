#include "commands/listings_page_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "commands/listings_query.hpp"
#include "support/json_text.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace tressival::commands {
namespace {

// Rows hold flat values and lists of them; anything nested deeper is left to the tree reader, whose stack
// is not the call stack.
constexpr int kMaxDepth = 32;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether eight bytes hold one that ends a run of a string's plain bytes: a quote, a backslash, a control
// character or part of a multi-byte character. Most of a page is such runs.
bool ends_plain_run(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t quote = has_zero(w ^ (kOnes * '"'));
  const std::uint64_t backslash = has_zero(w ^ (kOnes * '\\'));
  const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
  return (quote | backslash | control | (w & kHighs)) != 0;
}

// Text that `json_text` writes between its quotes as it is.
bool written_as_is(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == '"' || c == '\\') return false;
  return support::is_valid_utf8(s);
}

bool hex4(std::string_view s, std::size_t at, std::uint32_t& value) {
  if (at + 4 > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    std::uint32_t digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return false;
    value = value * 16 + digit;
  }
  return true;
}

// A string's bytes (between its quotes) with the escapes read, or false for an escape the tree reader
// refuses: an unknown letter, a short or non-hex \u, a surrogate without its other half.
bool unescape(std::string_view s, std::string& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    static constexpr std::string_view kLetters = "\"\\/bfnrt";
    static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
    if (const auto k = kLetters.find(s[i]); k != std::string_view::npos) {
      out += kMeanings[k];
      continue;
    }
    if (s[i] != 'u') return false;
    std::uint32_t cp = 0;
    if (!hex4(s, i + 1, cp)) return false;
    i += 4;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      std::uint32_t low = 0;
      if (i + 2 >= s.size() || s[i + 1] != '\\' || s[i + 2] != 'u' || !hex4(s, i + 3, low) || low < 0xDC00 ||
          low > 0xDFFF)
        return false;
      i += 6;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    support::append_utf8(out, static_cast<char32_t>(cp));
  }
  return true;
}

// What the photo rules ask of a value.
enum class ValueKind {
  Null,
  Text,
  Count,  // an integer from 0 to 2^64 - 1, which the tree reader keeps as unsigned
  Other,
};

struct Member {
  std::string_view key;        // between its quotes; a key with escapes sends the page to the tree reader
  std::string_view raw;        // the value as the body writes it
  std::size_t written_at = 0;  // the value as `json_text` writes it: m_values[written_at, written_end)
  std::size_t written_end = 0;
  ValueKind kind = ValueKind::Other;
  std::uint64_t count = 0;  // a Count's value
};

// The members the photo rules and the walk's cursor read, by their index in a row's members.
struct NamedMembers {
  std::size_t id = kNone;
  std::size_t mls_number = kNone;
  std::size_t photo_count = kNone;
  std::size_t photo_urls = kNone;
  std::size_t state_region = kNone;
  std::size_t photo_urls_place = 0;  // where in the order an added `photo_urls` goes
};

class PageReader {
 public:
  PageReader(std::string_view body, std::string_view public_url)
      : m_at(body.data()),
        m_end(body.data() + body.size()),
        m_public_url(public_url),
        m_public_url_as_is(written_as_is(public_url)) {}

  std::optional<HeldListingsPage> read() {
    HeldListingsPage page;
    std::optional<std::string_view> last_id;  // the last row's text `id`, as the body writes it
    skip_space();
    if (!take('[')) return std::nullopt;
    skip_space();
    if (!take(']')) {
      for (;;) {
        m_text.clear();
        if (m_at != m_end && *m_at == '{') {
          if (!row(last_id)) return std::nullopt;
        } else {
          last_id.reset();
          ValueKind kind;
          std::uint64_t count;
          if (!value(m_text, kind, count, 1)) return std::nullopt;
        }
        page.rows.push_back(support::written_json(m_text));
        skip_space();
        if (take(',')) {
          skip_space();
          continue;
        }
        if (take(']')) break;
        return std::nullopt;
      }
    }
    skip_space();
    if (m_at != m_end) return std::nullopt;
    if (last_id) {
      std::string scratch;
      page.last_text_id = std::string(text_of(*last_id, scratch));
    }
    // Only now that the whole page is read: a page left to the tree reader warns there.
    for (const auto& [mls_number, count] : m_cut_counts) warn_photo_count_cut(mls_number, count);
    return page;
  }

 private:
  void skip_space() {
    while (m_at != m_end && is_space(*m_at)) ++m_at;
  }

  bool take(char c) {
    if (m_at == m_end || *m_at != c) return false;
    ++m_at;
    return true;
  }

  // One row object, written to m_text.
  bool row(std::optional<std::string_view>& last_id) {
    ++m_at;
    m_members.clear();
    m_values.clear();
    skip_space();
    if (!take('}')) {
      for (;;) {
        Member m;
        std::string_view key;
        bool escaped = false;
        if (m_at == m_end || *m_at != '"' || !string(key, escaped) || escaped) return false;
        m.key = key.substr(1, key.size() - 2);
        skip_space();
        if (!take(':')) return false;
        skip_space();
        const char* start = m_at;
        m.written_at = m_values.size();
        if (!value(m_values, m.kind, m.count, 1)) return false;
        m.written_end = m_values.size();
        m.raw = std::string_view(start, static_cast<std::size_t>(m_at - start));
        m_members.push_back(m);
        skip_space();
        if (take(',')) {
          skip_space();
          continue;
        }
        if (take('}')) break;
        return false;
      }
    }
    order_members();
    if (m_named.id != kNone && m_members[m_named.id].kind == ValueKind::Text)
      last_id = m_members[m_named.id].raw;
    else
      last_id.reset();
    write_row();
    return true;
  }

  // The members in byte order of their keys, a key given twice once with its last value: the tree reader
  // folds it into its first place, and the tree is then sorted. The rows of a page mostly share their keys
  // in one order, so the order is worked out again only when the keys change.
  void order_members() {
    const bool same_keys = m_order_keys.size() == m_members.size() &&
                           std::equal(m_members.begin(), m_members.end(), m_order_keys.begin(),
                                      [](const Member& m, std::string_view key) { return m.key == key; });
    if (same_keys) return;
    m_order_keys.clear();
    for (const auto& m : m_members) m_order_keys.push_back(m.key);
    m_order.resize(m_members.size());
    std::iota(m_order.begin(), m_order.end(), std::size_t{0});
    std::sort(m_order.begin(), m_order.end(), [&](std::size_t a, std::size_t b) {
      const std::string_view ka = m_members[a].key, kb = m_members[b].key;
      return ka < kb || (ka == kb && a < b);
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_order.size(); ++i) {
      if (i + 1 < m_order.size() && m_members[m_order[i]].key == m_members[m_order[i + 1]].key) continue;
      m_order[kept++] = m_order[i];
    }
    m_order.resize(kept);
    m_named = NamedMembers{};
    m_named.photo_urls_place = m_order.size();
    for (std::size_t k = 0; k < m_order.size(); ++k) {
      const std::size_t i = m_order[k];
      const std::string_view key = m_members[i].key;
      if (key == "id") m_named.id = i;
      if (key == "mls_number") m_named.mls_number = i;
      if (key == "photo_count") m_named.photo_count = i;
      if (key == "photo_urls") m_named.photo_urls = i;
      if (key == "state_region") m_named.state_region = i;
      if (key > "photo_urls" && m_named.photo_urls_place == m_order.size()) m_named.photo_urls_place = k;
    }
  }

  // The row's photo addresses written to m_urls, when `fill_photo_urls` gives it some.
  bool photo_addresses() {
    if (m_named.photo_urls != kNone && m_members[m_named.photo_urls].kind != ValueKind::Null) return false;
    if (m_named.mls_number == kNone || m_members[m_named.mls_number].kind != ValueKind::Text) return false;
    if (m_named.photo_count == kNone || m_members[m_named.photo_count].kind != ValueKind::Count) return false;
    std::uint64_t count = m_members[m_named.photo_count].count;
    std::string mls_scratch;
    const std::string_view mls_number = text_of(m_members[m_named.mls_number].raw, mls_scratch);
    if (mls_number.empty() || count == 0) return false;
    if (count > kMaxListingPhotos) {
      m_cut_counts.emplace_back(std::string(mls_number), count);
      count = kMaxListingPhotos;
    }
    std::string state_scratch;
    const std::string_view state =
        m_named.state_region != kNone && m_members[m_named.state_region].kind == ValueKind::Text
            ? text_of(m_members[m_named.state_region].raw, state_scratch)
            : std::string_view("AZ");
    m_urls.clear();
    if (!m_public_url_as_is || !written_as_is(state) || !written_as_is(mls_number)) {
      m_urls = support::json_text(OrderedJson(listing_photo_urls(m_public_url, state, mls_number, count)));
      return true;
    }
    m_urls += '[';
    for (std::uint64_t n = 1; n <= count; ++n) {
      if (n > 1) m_urls += ',';
      m_urls += '"';
      append_listing_photo_url(m_urls, m_public_url, state, mls_number, n);
      m_urls += '"';
    }
    m_urls += ']';
    return true;
  }

  void write_row() {
    const bool fill = photo_addresses();
    const bool add = fill && m_named.photo_urls == kNone;
    bool first = true;
    auto put = [&](std::string_view key, std::string_view written) {
      m_text += first ? "{\"" : ",\"";
      first = false;
      m_text += key;
      m_text += "\":";
      m_text += written;
    };
    const std::string_view values(m_values);
    for (std::size_t k = 0; k < m_order.size(); ++k) {
      if (add && k == m_named.photo_urls_place) put("photo_urls", m_urls);
      const Member& m = m_members[m_order[k]];
      if (fill && m_order[k] == m_named.photo_urls)
        put(m.key, m_urls);
      else
        put(m.key, values.substr(m.written_at, m.written_end - m.written_at));
    }
    if (add && m_named.photo_urls_place == m_order.size()) put("photo_urls", m_urls);
    m_text += first ? "{}" : "}";
  }

  // A string's value from its text with quotes, read into `scratch` only when it has escapes.
  static std::string_view text_of(std::string_view raw, std::string& scratch) {
    const std::string_view inner = raw.substr(1, raw.size() - 2);
    if (inner.find('\\') == std::string_view::npos) return inner;
    scratch.clear();
    unescape(inner, scratch);  // checked when the string was read
    return scratch;
  }

  // Any value but an object, written as `json_text` writes it.
  bool value(std::string& out, ValueKind& kind, std::uint64_t& count, int depth) {
    kind = ValueKind::Other;
    if (m_at == m_end) return false;
    switch (*m_at) {
      case '"':
        kind = ValueKind::Text;
        return text(out);
      case '[':
        return array(out, depth);
      case 't':
        return literal(out, "true");
      case 'f':
        return literal(out, "false");
      case 'n':
        kind = ValueKind::Null;
        return literal(out, "null");
      case '{':
        return false;  // objects below the rows: the tree reader's
      default:
        return number(out, kind, count);
    }
  }

  // The string at m_at, its quotes included, checked as the tree reader checks it (no control characters,
  // UTF-8 throughout); its escapes are only stepped over.
  bool string(std::string_view& raw, bool& escaped) {
    const char* start = m_at++;
    bool wide = false;
    escaped = false;
    for (;;) {
      while (m_end - m_at >= 8) {
        std::uint64_t w;
        std::memcpy(&w, m_at, 8);
        if (ends_plain_run(w)) break;
        m_at += 8;
      }
      if (m_at == m_end) return false;
      const auto c = static_cast<unsigned char>(*m_at);
      if (c == '"') break;
      if (c == '\\') {
        if (m_end - m_at < 2) return false;
        escaped = true;
        m_at += 2;
        continue;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) wide = true;
      ++m_at;
    }
    ++m_at;
    raw = std::string_view(start, static_cast<std::size_t>(m_at - start));
    return !wide || support::is_valid_utf8(raw);
  }

  bool text(std::string& out) {
    std::string_view raw;
    bool escaped = false;
    if (!string(raw, escaped)) return false;
    if (!escaped) {
      out += raw;
      return true;
    }
    std::string value;
    if (!unescape(raw.substr(1, raw.size() - 2), value)) return false;
    out += support::json_text(OrderedJson(std::move(value)));
    return true;
  }

  bool array(std::string& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++m_at;
    out += '[';
    skip_space();
    if (take(']')) {
      out += ']';
      return true;
    }
    for (;;) {
      ValueKind kind;
      std::uint64_t count;
      if (!value(out, kind, count, depth + 1)) return false;
      skip_space();
      if (take(',')) {
        out += ',';
        skip_space();
        continue;
      }
      if (!take(']')) return false;
      out += ']';
      return true;
    }
  }

  bool literal(std::string& out, std::string_view word) {
    if (static_cast<std::size_t>(m_end - m_at) < word.size() ||
        std::memcmp(m_at, word.data(), word.size()) != 0)
      return false;
    m_at += word.size();
    out += word;
    return true;
  }

  bool digits() {
    if (m_at == m_end || !is_digit(*m_at)) return false;
    while (m_at != m_end && is_digit(*m_at)) ++m_at;
    return true;
  }

  // As the tree reader keeps numbers: integers in 64 bits as integers ("-0" is 0), any other as the
  // nearest double, which `json_text` writes as the library does.
  bool number(std::string& out, ValueKind& kind, std::uint64_t& count) {
    const char* start = m_at;
    const bool negative = take('-');
    if (m_at == m_end) return false;
    if (*m_at == '0')
      ++m_at;
    else if (!digits())
      return false;
    bool whole = true;
    if (take('.')) {
      whole = false;
      if (!digits()) return false;
    }
    if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
      whole = false;
      ++m_at;
      if (m_at != m_end && (*m_at == '+' || *m_at == '-')) ++m_at;
      if (!digits()) return false;
    }
    const std::string_view raw(start, static_cast<std::size_t>(m_at - start));
    if (whole) {
      if (negative) {
        std::int64_t v = 0;
        if (std::from_chars(start, m_at, v).ec == std::errc()) {
          out += v == 0 ? std::string_view("0") : raw;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        if (std::from_chars(start, m_at, v).ec == std::errc()) {
          kind = ValueKind::Count;
          count = v;
          out += raw;
          return true;
        }
      }
      // Beyond 64 bits the tree reader keeps a double too.
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(start, m_at, v);
    // Out of range (it would keep an infinity or a rounded-off zero): the tree reader's.
    if (ec != std::errc() || end != m_at || !std::isfinite(v)) return false;
    char buf[64];
    out.append(buf, nlohmann::detail::to_chars(buf, buf + sizeof buf, v));  // what `dump` writes
    return true;
  }

  const char* m_at;
  const char* const m_end;
  const std::string_view m_public_url;
  const bool m_public_url_as_is;

  // Kept from row to row so that a page's rows reuse their space.
  std::vector<Member> m_members;
  std::string m_values;
  std::string m_text;
  std::string m_urls;
  std::vector<std::string_view> m_order_keys;  // the keys, in the order the rows give them
  std::vector<std::size_t> m_order;            // indices into m_members, in byte order of their keys
  NamedMembers m_named;
  std::vector<std::pair<std::string, std::uint64_t>> m_cut_counts;
};

}  // namespace

std::optional<HeldListingsPage> read_held_listings_page(std::string_view body, std::string_view public_url) {
  return PageReader(body, public_url).read();
}

}  // namespace tressival::commands
