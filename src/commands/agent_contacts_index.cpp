/*
 * Turns the text of an agent table into a lookup from normalized name and brokerage to one
 * contact. Records are read and checked one at a time, and the good ones are then folded into a
 * hash map in table order. A key met more than once is marked as a collision and from then on
 * yields no contact, so a lookup never picks between two agents. The shared instance is built on
 * first use and only handed out as const.
 */
#include "commands/agent_contacts_index.hpp"

#include <spdlog/spdlog.h>

#include <fmt/format.h>
#include <array>
#include <functional>
#include <optional>

#include "commands/csv_reader.hpp"
#include "support/utf8.hpp"

namespace tressival::commands {

namespace {

// Pairs a header name with the member it fills. Names are compared exactly, case included, and
// this order decides which problem of a bad record is reported first.
constexpr std::array<std::pair<std::string_view, std::string CsvRow::*>, 10> kColumns{{
    {"license_number", &CsvRow::license_number},
    {"first_name", &CsvRow::first_name},
    {"last_name", &CsvRow::last_name},
    {"brokerage_name", &CsvRow::brokerage_name},
    {"brokerage_domain", &CsvRow::brokerage_domain},
    {"normalized_name", &CsvRow::normalized_name},
    {"normalized_brokerage", &CsvRow::normalized_brokerage},
    {"email", &CsvRow::email},
    {"email_source", &CsvRow::email_source},
    {"email_tier", &CsvRow::email_tier},
}};

// The two normalized fields are left out on purpose: build has already moved them into the key by
// the time this runs.
AgentContact contact_of(CsvRow&& r) {
  return AgentContact{std::move(r.license_number), std::move(r.first_name),       std::move(r.last_name),
                      std::move(r.brokerage_name), std::move(r.brokerage_domain), std::move(r.email),
                      std::move(r.email_source),   std::move(r.email_tier)};
}

}  // namespace

std::vector<CsvRow> read_agent_table(std::string_view csv_text,
                                     const std::function<void(std::string reason)>& on_problem) {
  std::vector<CsvRow> rows;
  std::optional<std::vector<std::string>> header;
  // Each column's place in the header; none when the header lacks it.
  std::array<std::optional<std::size_t>, kColumns.size()> place{};
  read_csv(
      csv_text,
      [&](CsvRecord&& record) {
        // The first record the reader delivers is taken as the header and never becomes a row.
        if (!header) {
          header = std::move(record.fields);
          for (std::size_t c = 0; c < kColumns.size(); ++c)
            for (std::size_t i = 0; i < header->size(); ++i)
              if ((*header)[i] == kColumns[c].first) {
                // With a duplicated header name, the leftmost column wins.
                place[c] = i;
                break;
              }
          return;
        }
        // This check must come before the column loop: the places were found in the header, so
        // equal lengths are what keep the indexing below in range.
        if (record.fields.size() != header->size()) {
          on_problem(fmt::format("line {}: found record with {} fields, but the header has {}", record.line,
                                 record.fields.size(), header->size()));
          return;
        }
        CsvRow row;
        for (std::size_t c = 0; c < kColumns.size(); ++c) {
          // A column absent from the header is reported for each record, not once at the header,
          // so such a table gives no rows at all.
          if (!place[c]) {
            on_problem(fmt::format("line {}: missing field `{}`", record.line, kColumns[c].first));
            return;
          }
          std::string& value = record.fields[*place[c]];
          if (!support::is_valid_utf8(value)) {
            on_problem(fmt::format("line {}: field `{}` is not valid UTF-8", record.line, kColumns[c].first));
            return;
          }
          // Moving is fine because the column names differ, so no field is taken twice. A row left
          // half filled by a later failure is dropped by the early return.
          row.*(kColumns[c].second) = std::move(value);
        }
        rows.push_back(std::move(row));
      },
      [&](CsvProblem&& problem) { on_problem(fmt::format("line {}: {}", problem.line, problem.reason)); });
  return rows;
}

// Mixing in shifted copies of the name's hash makes the result depend on which text is the name
// and which the brokerage.
std::size_t AgentContactsIndex::KeyHash::operator()(const Key& k) const {
  std::size_t h = std::hash<std::string>()(k.name);
  return h ^ (std::hash<std::string>()(k.brokerage) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

AgentContactsIndex AgentContactsIndex::build(std::string_view csv_text) {
  AgentContactsIndex index;
  auto rows = read_agent_table(csv_text, [](std::string reason) {
    spdlog::warn("[listing-agent-contacts] CSV parse error: {}", reason);
  });
  index.m_entries.reserve(rows.size());
  for (auto& row : rows) {
    Key key{std::move(row.normalized_name), std::move(row.normalized_brokerage)};
    auto it = index.m_entries.find(key);
    if (it == index.m_entries.end()) {
      // The first record of a key in table order is the one kept.
      index.m_entries.emplace(std::move(key), Entry{contact_of(std::move(row)), false});
    } else if (!it->second.collision) {
      // Only the second record of a key gets here. Three records with one key leave one entry and
      // add one to the count, not two.
      it->second.collision = true;
      ++index.m_collision_keys;
    }
  }
  // Collided keys stay in the map, hence the subtraction: keys A, A, A, B log 1 single-match and 1
  // collision.
  spdlog::info("[listing-agent-contacts] index built: {} single-match keys, {} collision keys",
               index.m_entries.size() - index.m_collision_keys, index.m_collision_keys);
  return index;
}

// An empty half of the key is refused before the lookup, so records whose normalized fields are
// empty cannot match. A collision is told apart from no match, but carries no contact either.
ContactLookupResult AgentContactsIndex::resolve(const LookupQuery& query) const {
  if (query.normalized_name.empty() || query.normalized_brokerage.empty()) return {"no_match", std::nullopt};
  auto it = m_entries.find(Key{query.normalized_name, query.normalized_brokerage});
  if (it == m_entries.end()) return {"no_match", std::nullopt};
  if (it->second.collision) return {"collision", std::nullopt};
  return {"matched", it->second.contact};
}

// The first number counts distinct keys, collided ones included.
AgentContactsStats AgentContactsIndex::stats() const {
  return {m_entries.size(), m_collision_keys};
}

const AgentContactsIndex& agent_contacts_index() {
  static const AgentContactsIndex index = AgentContactsIndex::build(embedded_agent_table());
  return index;
}

}  // namespace tressival::commands
