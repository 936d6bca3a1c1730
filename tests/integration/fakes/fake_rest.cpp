/*
 * Answers REST requests from in-memory tables under one shared state. The server's handler passes
 * a request to `handle`, which declines foreign paths and unheld tables, checks the key, counts
 * the request, and serves a due cue before turning to `select` or `insert`. A read is parsed into
 * a query, filtered, sorted, cut to its page and written as text, which is then cached by request
 * target. Parsing and comparison helpers throw a `Refusal` that `handle` turns into the error
 * reply. One mutex covers tables, cues, counters and cache, and any change to a table empties the
 * cache.
 */
#include "integration/fakes/fake_rest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace tressival::fakes {

namespace {

FakeReply pg_error(unsigned status, std::string code, std::string message) {
  return FakeReply::json(status, Json{{"code", std::move(code)},
                                      {"details", nullptr},
                                      {"hint", nullptr},
                                      {"message", std::move(message)}});
}

// A request the fake cannot carry out, answered the way PostgREST words such refusals.
struct Refusal {
  FakeReply reply;
};

enum class Op { Eq, Neq, Gt, Gte, Lt, Lte, Like, Ilike, IsNull };

struct Filter {
  std::string column;
  Op op;
  std::string value;
  std::optional<double> number;  // the value read as a number, when it is one
};

struct OrderKey {
  std::string column;
  bool descending = false;
  // An absolute place, not turned round by `descending`: true puts nulls on top for either
  // direction.
  bool nulls_first = false;
};

struct SelectEntry {
  std::string key;
  std::string column;
};

struct Query {
  std::optional<std::vector<SelectEntry>> select;  // none: every column
  std::vector<Filter> filters;
  std::vector<OrderKey> order;
  std::optional<std::size_t> limit;
  std::size_t offset = 0;
};

// The whole text must be a number: "12abc", "+5" and " 5" give none, since from_chars skips
// neither a plus sign nor spaces.
std::optional<double> as_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A minus sign or a value too large for size_t fails the conversion, so neither can wrap into a
// huge count.
std::optional<std::size_t> as_count(std::string_view text) {
  std::size_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Empty pieces are kept and there is always at least one, so "" gives {""}; the order parser
// relies on this when it reads bits[0].
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

Query parse_query(const RecordedRequest& req) {
  Query q;
  for (auto& [name, value] : req.query()) {
    if (name == "select") {
      if (value == "*" || value.empty()) continue;
      std::vector<SelectEntry> entries;
      for (auto& e : split(value, ',')) {
        if (e == "*") throw Refusal{pg_error(400, "PGRST100", "the fake does not mix * with named columns")};
        auto colon = e.find(':');
        if (colon == std::string::npos)
          entries.push_back({e, e});
        else
          entries.push_back({e.substr(0, colon), e.substr(colon + 1)});
        // Casts and embedded tables are refused here: "a::text" splits into key "a" and column
        // ":text", whose leftover colon is caught, and "rel(id)" is caught by its parenthesis.
        if (entries.back().key.empty() || entries.back().column.empty() ||
            entries.back().column.find_first_of("():") != std::string::npos)
          throw Refusal{
              pg_error(400, "PGRST100", fmt::format("failed to parse select parameter ({})", value))};
      }
      q.select = std::move(entries);
    } else if (name == "order") {
      for (auto& part : split(value, ',')) {
        auto bits = split(part, '.');
        OrderKey k{bits[0]};
        // Remembers that the client placed the nulls itself. "price.desc" ends with nulls first,
        // while "price.desc.nullslast" keeps them last.
        bool explicit_nulls = false;
        for (std::size_t i = 1; i < bits.size(); ++i) {
          if (bits[i] == "asc")
            k.descending = false;
          else if (bits[i] == "desc")
            k.descending = true;
          else if (bits[i] == "nullsfirst")
            k.nulls_first = explicit_nulls = true;
          else if (bits[i] == "nullslast")
            k.nulls_first = false, explicit_nulls = true;
          else
            throw Refusal{pg_error(400, "PGRST100", fmt::format("failed to parse order ({})", value))};
        }
        // PostgreSQL's default: nulls sort as the largest value.
        if (!explicit_nulls) k.nulls_first = k.descending;
        q.order.push_back(std::move(k));
      }
    } else if (name == "limit") {
      q.limit = as_count(value);
      if (!q.limit)
        throw Refusal{pg_error(400, "PGRST100", fmt::format("failed to parse limit ({})", value))};
    } else if (name == "offset") {
      auto o = as_count(value);
      if (!o) throw Refusal{pg_error(400, "PGRST100", fmt::format("failed to parse offset ({})", value))};
      q.offset = *o;
    } else if (name == "columns" || name == "on_conflict") {
      // Skipped by name, because the branch below would otherwise read them as filters on columns
      // so called.
      continue;
    } else {
      // Only the first dot separates, so "gte.12.5" gives the operator gte and the operand 12.5.
      auto dot = value.find('.');
      std::string op = value.substr(0, dot);
      std::string operand = dot == std::string::npos ? std::string() : value.substr(dot + 1);
      static const std::map<std::string, Op> ops{
          {"eq", Op::Eq},   {"neq", Op::Neq},   {"gt", Op::Gt},       {"gte", Op::Gte},  {"lt", Op::Lt},
          {"lte", Op::Lte}, {"like", Op::Like}, {"ilike", Op::Ilike}, {"is", Op::IsNull}};
      auto it = ops.find(op);
      if (dot == std::string::npos || it == ops.end() || (it->second == Op::IsNull && operand != "null"))
        throw Refusal{pg_error(400, "PGRST100",
                               fmt::format("\"failed to parse filter ({})\" (line 1, column 1)", value))};
      q.filters.push_back(Filter{name, it->second, operand, as_number(operand)});
    }
  }
  return q;
}

// The pattern must cover the whole text. On a mismatch the match goes back to the latest wildcard
// and lets it take one more byte: for "abcb" and "*b", the first b leaves "cb" over, so the
// wildcard grows to "abc" and the last b fits. Earlier wildcards never need another try.
bool glob_match(std::string_view text, std::string_view pattern, bool fold) {
  auto eq = [fold](char a, char b) {
    if (!fold) return a == b;
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  // Iterative wildcard match: '*' and '%' stand for any run of bytes.
  std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && eq(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && (pattern[p] == '*' || pattern[p] == '%')) ++p;
  return p == pattern.size();
}

// -1, 0, 1; none when the two cannot be compared (SQL null or a mismatch of types).
std::optional<int> compare(const Json& v, const Filter& f) {
  // The stored value's type decides how the operand is read. As text "10" sorts before "9"; on a
  // numeric column 10 > 9 holds, and an operand such as "abc" is refused.
  if (v.is_number()) {
    if (!f.number)
      throw Refusal{
          pg_error(400, "22P02", fmt::format("invalid input syntax for type numeric: \"{}\"", f.value))};
    double a = v.get<double>();
    return a < *f.number ? -1 : a > *f.number ? 1 : 0;
  }
  if (v.is_string()) {
    int c = v.get_ref<const std::string&>().compare(f.value);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (v.is_boolean()) {
    if (f.value != "true" && f.value != "false")
      throw Refusal{
          pg_error(400, "22P02", fmt::format("invalid input syntax for type boolean: \"{}\"", f.value))};
    bool b = f.value == "true";
    return v.get<bool>() == b ? 0 : (v.get<bool>() ? 1 : -1);
  }
  return std::nullopt;
}

bool matches(const Json& row, const Filter& f) {
  auto it = row.find(f.column);
  // A column the row lacks counts as null, so is.null finds it and neq. does not.
  const bool null = it == row.end() || it->is_null();
  if (f.op == Op::IsNull) return null;
  if (null) return false;
  if (f.op == Op::Like || f.op == Op::Ilike) {
    if (!it->is_string()) return false;
    return glob_match(it->get_ref<const std::string&>(), f.value, f.op == Op::Ilike);
  }
  auto c = compare(*it, f);
  if (!c) return false;
  switch (f.op) {
    case Op::Eq:
      return *c == 0;
    case Op::Neq:
      return *c != 0;
    case Op::Gt:
      return *c > 0;
    case Op::Gte:
      return *c >= 0;
    case Op::Lt:
      return *c < 0;
    case Op::Lte:
      return *c <= 0;
    default:
      return false;
  }
}

// Gives values of different types a fixed order, numbers before strings before booleans before the
// rest, so that a column of mixed types still sorts consistently.
int type_rank(const Json& v) {
  return v.is_number() ? 0 : v.is_string() ? 1 : v.is_boolean() ? 2 : 3;
}

// Strict weak order of two present, non-null values.
int compare_values(const Json& a, const Json& b) {
  int ra = type_rank(a), rb = type_rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (a.is_number()) {
    double x = a.get<double>(), y = b.get<double>();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is_string()) {
    int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (a.is_boolean()) return a.get<bool>() == b.get<bool>() ? 0 : (a.get<bool>() ? 1 : -1);
  std::string x = a.dump(), y = b.dump();
  return x < y ? -1 : x > y ? 1 : 0;
}

bool row_less(const Json& a, const Json& b, const std::vector<OrderKey>& order) {
  for (const auto& k : order) {
    auto ia = a.find(k.column), ib = b.find(k.column);
    bool na = ia == a.end() || ia->is_null(), nb = ib == b.end() || ib->is_null();
    if (na || nb) {
      if (na && nb) continue;
      // Exactly one side is null here. `descending` plays no part, as nulls_first already took it
      // into account when the order was parsed.
      return na ? k.nulls_first : !k.nulls_first;
    }
    int c = compare_values(*ia, *ib);
    if (c == 0) continue;
    return k.descending ? c > 0 : c < 0;
  }
  return false;
}

// The object is written as text to keep the keys in the order of the select list. A column missing
// from the row is left out, whereas a stored null is written as null.
void write_row(std::string& out, const Json& row, const std::optional<std::vector<SelectEntry>>& select) {
  if (!select) {
    out += row.dump();
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& e : *select) {
    auto it = row.find(e.column);
    if (it == row.end()) continue;
    if (!first) out += ',';
    first = false;
    out += Json(e.key).dump();
    out += ':';
    out += it->dump();
  }
  out += '}';
}

}  // namespace

struct FakeRest::State {
  std::string anon_key;
  mutable std::mutex mutex;
  std::map<std::string, std::vector<Json>> tables;
  std::map<std::string, std::size_t> seen;
  struct Cue {
    std::string table;
    // Position in the table's own request count, from zero, at which the cue falls due.
    std::size_t at;
    FakeReply reply;
  };
  std::vector<Cue> cues;
  // Answers of reads by their target; any write empties it. Walking a large table page by page
  // costs the same on every repeat of the same walk.
  std::map<std::string, std::string> read_cache;
  std::uint64_t version = 0;

  std::optional<FakeReply> handle(const RecordedRequest& req) {
    constexpr std::string_view prefix = "/rest/v1/";
    if (req.path.rfind(prefix, 0) != 0) return std::nullopt;
    std::string table = req.path.substr(prefix.size());
    // Refused before the count is raised, so a request with a wrong key neither uses up a cue nor
    // shows in request_count.
    if (!anon_key.empty() && req.header("apikey") != anon_key)
      return FakeReply::json(401, Json{{"message", "Invalid API key"}});
    std::lock_guard lock(mutex);
    // Tables it does not hold are left to the server's other stand-ins.
    bool cued = std::any_of(cues.begin(), cues.end(), [&](const Cue& c) { return c.table == table; });
    // A cue alone is enough to claim a table; once its cues are spent, requests for it are
    // declined again.
    if (!cued && !tables.contains(table)) return std::nullopt;
    std::size_t n = seen[table]++;
    for (auto it = cues.begin(); it != cues.end(); ++it) {
      // Using <= lets cues for the same position queue up: with two at 3, request 3 takes the
      // first and request 4 the second.
      if (it->table == table && it->at <= n) {
        FakeReply reply = std::move(it->reply);
        cues.erase(it);
        return reply;
      }
    }
    try {
      auto t = tables.find(table);
      if (t == tables.end())
        return pg_error(404, "42P01", fmt::format("relation \"public.{}\" does not exist", table));
      if (req.method == "GET") return select(t->second, req);
      if (req.method == "POST") return insert(t->second, req);
      return pg_error(405, "PGRST117", fmt::format("Unsupported HTTP method: {}", req.method));
    } catch (const Refusal& r) {
      return r.reply;
    }
  }

  FakeReply select(const std::vector<Json>& rows, const RecordedRequest& req) {
    if (auto hit = read_cache.find(req.target); hit != read_cache.end()) return json_text(hit->second);
    Query q = parse_query(req);
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      bool ok = true;
      for (const auto& f : q.filters)
        if (!(ok = matches(rows[i], f))) break;
      if (ok) picked.push_back(i);
    }
    // The index as last resort makes this a total order, so std::sort, which is not stable, still
    // gives the same sequence each time and pages neither overlap nor skip rows.
    auto less = [&](std::size_t a, std::size_t b) {
      if (row_less(rows[a], rows[b], q.order)) return true;
      if (row_less(rows[b], rows[a], q.order)) return false;
      return a < b;  // ties keep table order
    };
    std::size_t end = picked.size();
    if (q.limit) end = std::min(end, q.offset + *q.limit);
    if (!q.order.empty()) {
      // Only the first `end` places are written, so the rest need no order. With offset 20, limit
      // 10 and 1000 matches, 30 places are sorted.
      if (end < picked.size())
        std::partial_sort(picked.begin(), picked.begin() + end, picked.end(), less);
      else
        std::sort(picked.begin(), picked.end(), less);
    }
    std::string out = "[";
    for (std::size_t i = q.offset; i < end; ++i) {
      if (out.size() > 1) out += ',';
      write_row(out, rows[picked[i]], q.select);
    }
    out += ']';
    if (read_cache.size() > 512) read_cache.clear();
    read_cache.emplace(req.target, out);
    return json_text(std::move(out));
  }

  FakeReply insert(std::vector<Json>& rows, const RecordedRequest& req) {
    Json body = req.json();
    if (body.is_object()) body = Json::array({body});
    if (!body.is_array() || body.empty()) return pg_error(400, "PGRST102", "Empty or invalid json");
    // New ids go on from the highest integer id held: 3 and 7 give 8. Text ids are passed over, so
    // a table with only those starts at 1.
    std::int64_t next_id = 1;
    for (const auto& r : rows)
      if (auto id = r.find("id"); id != r.end() && id->is_number_integer())
        next_id = std::max(next_id, id->get<std::int64_t>() + 1);
    // Rows gather here first, so a bad element returns an error before the table has changed.
    Json stored = Json::array();
    for (auto& row : body) {
      if (!row.is_object()) return pg_error(400, "PGRST102", "All object keys must match");
      if (!row.contains("id")) row["id"] = next_id++;
      if (!row.contains("created_at")) row["created_at"] = "2026-03-02T17:45:00+00:00";
      stored.push_back(row);
    }
    for (auto& row : stored) rows.push_back(row);
    read_cache.clear();
    ++version;
    auto prefer = req.header("prefer").value_or("");
    if (prefer.find("return=representation") == std::string::npos)
      return FakeReply::text(201, "", "text/plain");
    return FakeReply::json(201, stored);
  }

  static FakeReply json_text(std::string body) {
    return FakeReply::text(200, std::move(body), "application/json; charset=utf-8");
  }
};

// The handler shares ownership of the state, so the tables go on answering after this object is
// gone. The key is set before the handler is added because `handle` reads it without the lock.
FakeRest::FakeRest(FakeHttpServer& server, std::string anon_key) : m_state(std::make_shared<State>()) {
  m_state->anon_key = std::move(anon_key);
  server.add_handler([state = m_state](const RecordedRequest& req) { return state->handle(req); });
}

// A value that is not an array leaves an empty table, which answers [] rather than being declined.
// Counts and cues stay as they were.
void FakeRest::set_rows(const std::string& table, Json rows) {
  std::lock_guard lock(m_state->mutex);
  auto& t = m_state->tables[table];
  t.clear();
  if (rows.is_array())
    for (auto& r : rows) t.push_back(std::move(r));
  m_state->read_cache.clear();
}

void FakeRest::add_row(const std::string& table, Json row) {
  std::lock_guard lock(m_state->mutex);
  m_state->tables[table].push_back(std::move(row));
  m_state->read_cache.clear();
}

std::vector<Json> FakeRest::rows(const std::string& table) const {
  std::lock_guard lock(m_state->mutex);
  auto it = m_state->tables.find(table);
  return it == m_state->tables.end() ? std::vector<Json>{} : it->second;
}

// Turns the relative `after` into an absolute position: with 4 requests seen and `after` 2, the
// cue falls due at 6, so positions 4 and 5 are answered as usual.
void FakeRest::cue(const std::string& table, FakeReply reply, std::size_t after) {
  std::lock_guard lock(m_state->mutex);
  m_state->cues.push_back({table, m_state->seen[table] + after, std::move(reply)});
}

std::size_t FakeRest::request_count(const std::string& table) const {
  std::lock_guard lock(m_state->mutex);
  auto it = m_state->seen.find(table);
  return it == m_state->seen.end() ? 0 : it->second;
}

}  // namespace tressival::fakes
