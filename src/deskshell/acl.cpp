/*
 * Expands capabilities into lookup tables of allowed and denied commands, then answers whether a
 * given caller may run a given command. Resolution compiles each capability's window patterns into
 * one grant, follows its permission names through default lists and sets, and files a copy of the
 * grant under each command key reached. Checks afterwards only read those tables. Scopes are kept
 * beside them, either per grant through an id or per plugin.
 */
#include "deskshell/acl.hpp"

#include <fmt/format.h>

#include <functional>

namespace deskshell {

using tressival::err;

// Brackets and braces are refused here because the matcher would otherwise take them as ordinary
// characters.
Result<Glob> Glob::compile(std::string_view pattern) {
  if (pattern.empty()) return err("empty window pattern");
  for (char c : pattern)
    if (c == '[' || c == ']' || c == '{' || c == '}')
      return err(fmt::format("unsupported character '{}' in window pattern \"{}\"", c, pattern));
  return Glob(std::string(pattern));
}

// Example: "a*c" against "abbc" matches 'a', notes the star, then fails on 'c' against 'b' twice,
// each time letting the star swallow one more character, until 'c' meets 'c'.
bool Glob::matches(std::string_view text) const {
  // Iterative wildcard match with one backtrack point: linear in practice, no recursion.
  const std::string_view p = m_pattern;
  std::size_t pi = 0, ti = 0, star = std::string_view::npos, mark = 0;
  while (ti < text.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == text[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      // Remembers the star and the text position it starts from; the star first stands for
      // nothing. A later star replaces this one as the backtrack point.
      star = pi++;
      mark = ti;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: go back to just behind it and let it cover one character more.
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // The text is used up, so the match holds only if nothing but stars was left in the pattern.
  return pi == p.size();
}

std::string permission_key(std::string_view plugin, std::string_view command) {
  return fmt::format("plugin:{}|{}", plugin, command);
}

std::string not_allowed_text(std::string_view key) {
  return fmt::format("Command {} not allowed by ACL", key);
}

std::size_t Authority::grant_count() const {
  std::size_t n = 0;
  for (const auto& [key, grants] : allowed) n += grants.size();
  return n;
}

namespace {

// The context must agree first; then one matching window or web-view pattern is enough. A grant
// with no patterns matches nobody.
bool matches_caller(const ResolvedCommand& grant, const CallerInfo& caller) {
  if ((grant.context == ExecutionContext::Local) != caller.local) return false;
  for (const auto& w : grant.windows)
    if (w.matches(caller.window)) return true;
  for (const auto& w : grant.webviews)
    if (w.matches(caller.webview)) return true;
  return false;
}

}  // namespace

// Denials are looked at first, so a matching one wins over any allowing grant. A denial whose
// patterns miss the caller has no effect. An unknown key and a caller without a matching grant get
// the same text.
Result<void> Authority::check(std::string_view key, const CallerInfo& caller) const {
  if (auto d = denied.find(key); d != denied.end())
    for (const auto& grant : d->second)
      if (matches_caller(grant, caller)) return err(not_allowed_text(key));
  auto a = allowed.find(key);
  if (a == allowed.end()) return err(not_allowed_text(key));
  for (const auto& grant : a->second)
    if (matches_caller(grant, caller)) return {};
  return err(not_allowed_text(key));
}

const ScopeEntries* Authority::global_scope(std::string_view plugin) const {
  auto it = global_scopes.find(plugin);
  return it == global_scopes.end() ? nullptr : &it->second;
}

bool Authority::knows_plugin(std::string_view plugin) const {
  // The closing '|' keeps "app" from matching keys of a plugin called "apple". Since the maps are
  // sorted, lower_bound lands on the first key with this prefix if there is one.
  const std::string prefix = fmt::format("plugin:{}|", plugin);
  for (const auto* table : {&allowed, &denied}) {
    auto it = table->lower_bound(prefix);
    if (it != table->end() && it->first.rfind(prefix, 0) == 0) return true;
  }
  return global_scope(plugin) != nullptr;
}

namespace {

// Working state of one resolution: the manifests are only borrowed, while the authority is filled
// step by step and moved out at the end.
struct Resolver {
  std::span<const Manifest> manifests;
  Authority authority;

  const Manifest* manifest(std::string_view ns) const {
    for (const auto& m : manifests)
      if (m.ns == ns) return &m;
    return nullptr;
  }

  // A permission without commands adds its scope entries to the plugin's global scope; one with
  // commands ties its scope to the grants it creates.
  Result<void> add(const Manifest& m, const Permission& p, const ResolvedCommand& grant) {
    const bool has_scope = !p.scope.allow.empty() || !p.scope.deny.empty();
    if (p.allow.empty() && p.deny.empty()) {
      if (has_scope) {
        auto& s = authority.global_scopes[m.plugin];
        s.allow.insert(s.allow.end(), p.scope.allow.begin(), p.scope.allow.end());
        s.deny.insert(s.deny.end(), p.scope.deny.begin(), p.scope.deny.end());
      }
      return {};
    }
    if (m.plugin.empty())
      return err(fmt::format("permission {}:{} names commands but {} has none", m.ns, p.identifier, m.ns));
    // Works on a copy, since the caller reuses its grant for further permissions and those must
    // not inherit this scope id.
    ResolvedCommand g = grant;
    if (has_scope) {
      // Nothing is removed from the map, so its size is the next free id: 0, 1, 2 and so on. All
      // commands of one permission share the id.
      const std::size_t id = authority.command_scopes.size();
      authority.command_scopes[id] = p.scope;
      g.scope_id = id;
    }
    for (const auto& c : p.allow) authority.allowed[permission_key(m.plugin, c)].push_back(g);
    for (const auto& c : p.deny) authority.denied[permission_key(m.plugin, c)].push_back(g);
    return {};
  }

  // `id` is "namespace:identifier"; sets and the default set are followed to their permissions.
  Result<void> grant(std::string_view id, const ResolvedCommand& g, int depth) {
    // Sets that contain each other would recurse without end; this turns such a cycle into an
    // error.
    if (depth > 16) return err(fmt::format("permission sets nest too deep at {}", id));
    // Splits at the last colon because namespaces may contain one: "core:window:allow-close" gives
    // "core:window" and "allow-close".
    const std::size_t colon = id.rfind(':');
    if (colon == std::string_view::npos) return err(fmt::format("permission {} names no namespace", id));
    const std::string_view ns = id.substr(0, colon);
    const std::string_view name = id.substr(colon + 1);
    const Manifest* m = manifest(ns);
    if (!m) return err(fmt::format("unknown permission namespace {}", ns));
    auto qualified = [&](const std::string& member) {
      return member.find(':') == std::string::npos ? fmt::format("{}:{}", m->ns, member) : member;
    };
    // "default" is taken before permissions and sets are searched, so an entry with that
    // identifier would not be reached.
    if (name == "default") {
      for (const auto& member : m->default_members)
        if (auto r = grant(qualified(member), g, depth + 1); !r) return r;
      return {};
    }
    for (const auto& p : m->permissions)
      if (p.identifier == name) return add(*m, p, g);
    for (const auto& s : m->sets)
      if (s.identifier == name) {
        for (const auto& member : s.members)
          if (auto r = grant(qualified(member), g, depth + 1); !r) return r;
        return {};
      }
    return err(fmt::format("unknown permission {}", id));
  }
};

}  // namespace

Result<Authority> resolve_authority(std::span<const Capability> capabilities,
                                    std::span<const Manifest> manifests) {
  Resolver r{manifests, {}};
  // Creates an entry even when no permission brings scope entries, so global_scope returns an
  // empty scope for such a plugin instead of null.
  for (const auto& m : manifests)
    if (m.scoped) r.authority.global_scopes.try_emplace(m.plugin);
  for (const auto& cap : capabilities) {
    ResolvedCommand g;
    g.context = cap.context;
    for (const auto& w : cap.windows) {
      auto glob = Glob::compile(w);
      if (!glob) return std::move(glob).take_error();
      g.windows.push_back(std::move(*glob));
    }
    for (const auto& w : cap.webviews) {
      auto glob = Glob::compile(w);
      if (!glob) return std::move(glob).take_error();
      g.webviews.push_back(std::move(*glob));
    }
    for (const auto& p : cap.permissions)
      if (auto res = r.grant(p, g, 0); !res) return std::move(res).take_error();
  }
  // A member of a local object is not moved implicitly; without std::move the tables would be
  // copied.
  return std::move(r.authority);
}

}  // namespace deskshell
