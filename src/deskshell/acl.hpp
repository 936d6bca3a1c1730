#pragma once

// The shell's permission system: manifests of permissions published by the built-in groups and the
// plugins, capabilities that grant some of them to windows, and the resolved authority the IPC layer
// checks each `plugin:NAME|CMD` call against.

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace deskshell {

using tressival::Json;
using tressival::Result;

// A window or web-view label pattern: '*' stands for any run of characters, '?' for one character.
class Glob {
 public:
  static Result<Glob> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return m_pattern; }

 private:
  explicit Glob(std::string pattern) : m_pattern(std::move(pattern)) {}
  std::string m_pattern;
};

// Local: pages the program serves itself. Remote: pages of outside origins.
enum class ExecutionContext { Local, Remote };

struct ResolvedCommand {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  std::optional<std::size_t> scope_id;
};

struct ScopeEntries {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct Permission {
  std::string identifier;          // "allow-open"
  std::vector<std::string> allow;  // command names
  std::vector<std::string> deny;
  ScopeEntries scope;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> members;  // local identifiers, or "namespace:identifier"
};

struct Manifest {
  std::string ns;      // "core", "core:window", "dialog"
  std::string plugin;  // the plugin name in keys: "window", "dialog"; empty for a namespace without commands
  std::vector<std::string> default_members;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
  bool scoped = false;  // the plugin checks a global scope of its own
};

struct Capability {
  std::string identifier;
  std::string description;
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // "core:default", "dialog:allow-open", ...
};

// Who is calling, as far as permissions care.
struct CallerInfo {
  std::string_view window;
  std::string_view webview;
  bool local = false;
};

struct Authority {
  std::map<std::string, std::vector<ResolvedCommand>, std::less<>> allowed;
  std::map<std::string, std::vector<ResolvedCommand>, std::less<>> denied;
  std::map<std::size_t, ScopeEntries> command_scopes;
  std::map<std::string, ScopeEntries, std::less<>> global_scopes;

  std::size_t grant_count() const;
  // The key must be allowed, not denied, and one of its grants must match the caller.
  Result<void> check(std::string_view key, const CallerInfo& caller) const;
  const ScopeEntries* global_scope(std::string_view plugin) const;
  // Whether the tables name anything of the plugin.
  bool knows_plugin(std::string_view plugin) const;
};

// "plugin:NAME|CMD" for a command of a namespace's plugin.
std::string permission_key(std::string_view plugin, std::string_view command);
std::string not_allowed_text(std::string_view key);

// Resolves the capabilities against the manifests. Fails on an unknown permission or an invalid window
// pattern: only a broken edit of the compiled tables can cause either.
Result<Authority> resolve_authority(std::span<const Capability> capabilities,
                                    std::span<const Manifest> manifests);

}  // namespace deskshell
