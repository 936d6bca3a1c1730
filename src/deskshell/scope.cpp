/*
 * Decides whether a call's arguments stay inside the scope entries given for it. check_call_scope
 * picks the arguments to test by plugin and command, in_scope weighs one value against the deny
 * and allow lists, and entry_matches compares it with a single entry's glob. The first argument
 * that does not pass ends the check with an error naming it.
 */
#include "deskshell/scope.hpp"

#include <fmt/format.h>

#include <array>

namespace deskshell {

using tressival::err;

namespace {

bool entry_matches(const Json& entry, std::string_view field, std::string_view value) {
  if (!entry.is_object()) return false;
  auto it = entry.find(std::string(field));
  if (it == entry.end() || !it->is_string()) return false;
  auto glob = Glob::compile(it->get_ref<const std::string&>());
  return glob && glob->matches(value);
}

std::string shown(const Json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace

// Deny entries are read first, so a value that matches both lists is refused.
bool in_scope(const ScopeEntries& scope, std::string_view field, std::string_view value) {
  for (const auto& d : scope.deny)
    if (entry_matches(d, field, value)) return false;
  for (const auto& a : scope.allow)
    if (entry_matches(a, field, value)) return true;
  return false;
}

Result<void> check_call_scope(std::string_view plugin, std::string_view command, const Json& args,
                              const ScopeEntries* scope) {
  if (!scope) return {};
  if (plugin == "opener" && command == "open_url") {
    // A missing url becomes a null Json, which fails the string test and is refused with the text
    // "null".
    const Json url = args.is_object() && args.contains("url") ? args["url"] : Json();
    if (!url.is_string() || !in_scope(*scope, "url", url.get_ref<const std::string&>()))
      return err(fmt::format("Not allowed to open url {}", shown(url)));
  }
  if (plugin == "fs" && args.is_object()) {
    static constexpr std::array<std::string_view, 6> kPathArgs{"path",     "oldPath", "newPath",
                                                               "fromPath", "toPath",  "dirPath"};
    // Absent names are skipped, but each one present must pass: a call with oldPath in scope and
    // newPath outside it is refused.
    for (auto name : kPathArgs) {
      auto it = args.find(std::string(name));
      if (it == args.end()) continue;
      if (!it->is_string() || !in_scope(*scope, "path", it->get_ref<const std::string&>()))
        return err(fmt::format("forbidden path: {}", shown(*it)));
    }
  }
  return {};
}

}  // namespace deskshell
