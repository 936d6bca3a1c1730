/*
 * Turns the pattern lists from the header's macros into compiled regexes, one accessor for each
 * fixed pattern and one for each table, and also lists their sources by name. Each accessor
 * compiles on its first call and keeps the result for the life of the process, so a bad pattern
 * shows up at first use.
 */
#include "local_ai/patterns.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tressival::local_ai::patterns {
namespace {

// A pattern that does not compile is a programming error, so the process stops instead of
// returning a failure that each accessor would have to handle.
support::Regex compile_fixed(std::string_view name, std::string_view source) {
  auto re = support::Regex::compile(source);
  if (!re) {
    // The name is a view without a guaranteed terminating zero, hence the explicit length.
    std::fprintf(stderr, "static regex compiles: %.*s: %s\n", static_cast<int>(name.size()), name.data(),
                 re.error().c_str());
    std::abort();
  }
  return std::move(re).value();
}

std::vector<support::Regex> compile_table(std::string_view name,
                                          std::initializer_list<std::string_view> sources) {
  std::vector<support::Regex> out;
  out.reserve(sources.size());
  for (auto source : sources) out.push_back(compile_fixed(name, source));
  return out;
}

}  // namespace

#define TV_DEFINE_FIXED_PATTERN(name, source)                      \
  const support::Regex& name() {                                   \
    static const support::Regex re = compile_fixed(#name, source); \
    return re;                                                     \
  }
TV_FIXED_PATTERNS(TV_DEFINE_FIXED_PATTERN)
#undef TV_DEFINE_FIXED_PATTERN

#define TV_TABLE_ENTRY(source) source,
#define TV_DEFINE_TABLE(name)                                                                           \
  std::span<const support::Regex> name() {                                                              \
    static const std::vector<support::Regex> table = compile_table(#name, {TV_##name(TV_TABLE_ENTRY)}); \
    return table;                                                                                       \
  }
TV_DEFINE_TABLE(PRESSURE_PATTERNS)
TV_DEFINE_TABLE(HYPE_PATTERNS)
TV_DEFINE_TABLE(EVENT_EXTRA_PATTERNS)
TV_DEFINE_TABLE(STOCK_PHRASE_PATTERNS)
#undef TV_DEFINE_TABLE

std::span<const PatternSource> all_pattern_sources() {
  static const std::vector<PatternSource> sources = [] {
    std::vector<PatternSource> out;
#define TV_SOURCE(name, source) out.push_back({#name, source});
    TV_FIXED_PATTERNS(TV_SOURCE)
#undef TV_SOURCE
    static std::vector<std::string> table_names;
    // The index restarts for each table, giving names such as "HYPE_PATTERNS[0]". Entries are
    // added with an empty name as a marker for the pass below.
    const auto add_table = [&](std::string_view table, std::initializer_list<std::string_view> entries) {
      std::size_t i = 0;
      for (auto e : entries) {
        table_names.push_back(std::string(table) + "[" + std::to_string(i++) + "]");
        out.push_back({{}, e});
      }
    };
    add_table("PRESSURE_PATTERNS", {TV_PRESSURE_PATTERNS(TV_TABLE_ENTRY)});
    add_table("HYPE_PATTERNS", {TV_HYPE_PATTERNS(TV_TABLE_ENTRY)});
    add_table("EVENT_EXTRA_PATTERNS", {TV_EVENT_EXTRA_PATTERNS(TV_TABLE_ENTRY)});
    add_table("STOCK_PHRASE_PATTERNS", {TV_STOCK_PHRASE_PATTERNS(TV_TABLE_ENTRY)});
    // Names are filled once the name strings have stopped moving.
    std::size_t t = 0;
    // Fixed patterns already have names and are skipped; the empty ones take theirs in the order
    // they were added, so t stays in step with table_names.
    for (auto& s : out)
      if (s.name.empty()) s.name = table_names[t++];
    return out;
  }();
  return sources;
}

#undef TV_TABLE_ENTRY

}  // namespace tressival::local_ai::patterns
