/*
 * Pins the application's permission tables by resolving them into one Authority and inspecting the
 * result. The capabilities and manifests go through resolve_authority once, and the tests share
 * that authority. Some tests look at its maps directly for counts, grants and scopes, while others
 * ask check and check_call_scope what a given caller or argument gets. The last test resolves
 * altered copies to see that bad tables are refused. A deliberate change to the tables has to be
 * matched in the numbers here.
 */
#include "configuration/permission_tables.hpp"

#include <gtest/gtest.h>

#include "deskshell/scope.hpp"

namespace tressival::configuration {
namespace {

const deskshell::Authority& authority() {
  // Resolved on first use and kept for the process. If resolution fails the initialiser throws
  // with the resolver's message, the static stays uninitialised, and the next caller tries again.
  static const deskshell::Authority a = [] {
    auto r = deskshell::resolve_authority(capabilities(), permission_manifests());
    if (!r) throw std::runtime_error(r.error());
    return std::move(*r);
  }();
  return a;
}

// The window label, the web view label, and whether the page is local to the application.
const deskshell::CallerInfo kMain{"main", "main", true};

TEST(PermissionTables, Counts) {
  const auto& a = authority();
  // The shell's 154 keys with 185 grants, and the three of the protected storage.
  EXPECT_EQ(a.allowed.size(), 154u + 3u);
  EXPECT_EQ(a.grant_count(), 185u + 3u);
  std::size_t twice = 0;
  for (const auto& [key, grants] : a.allowed) {
    // Each key carries one or two grants, so the totals can be cross-checked: 157 keys plus the 31
    // that are granted twice give the 188 grants above.
    ASSERT_TRUE(grants.size() == 1 || grants.size() == 2) << key;
    if (grants.size() == 2) ++twice;
  }
  EXPECT_EQ(twice, 31u);
  EXPECT_TRUE(a.denied.empty());
  EXPECT_TRUE(a.command_scopes.empty());
}

TEST(PermissionTables, KeysPerPlugin) {
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : authority().allowed) {
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    // Takes the text between the 7-character prefix and the bar. In "plugin:fs|exists" the bar is
    // at 9, so 9 - 7 = 2 characters give "fs".
    per_plugin[key.substr(7, key.find('|') - 7)]++;
  }
  // The numbers add up to the 157 keys of the Counts test. Comparing whole maps also catches a
  // plugin that appears or disappears.
  const std::map<std::string, int> expected{
      {"app", 7},       {"event", 4},           {"image", 5},   {"menu", 22},         {"path", 8},
      {"resources", 1}, {"tray", 11},           {"webview", 4}, {"window", 35},       {"dialog", 5},
      {"fs", 9},        {"global-shortcut", 1}, {"log", 1},     {"notification", 16}, {"opener", 2},
      {"process", 2},   {"sentry", 2},          {"shell", 1},   {"store", 14},        {"updater", 4},
      {"protected-storage", 3}};
  EXPECT_EQ(per_plugin, expected);
}

TEST(PermissionTables, GrantsOfEachKey) {
  struct Case {
    const char* key;
    std::size_t grants;  // 0: not allowed
  };
  const Case cases[] = {
      {"plugin:window|close", 1},
      {"plugin:window|hide", 1},
      {"plugin:window|set_size", 1},
      {"plugin:window|unmaximize", 1},
      {"plugin:window|title", 2},
      {"plugin:window|scale_factor", 2},
      {"plugin:window|set_title", 0},
      {"plugin:window|set_fullscreen", 0},
      {"plugin:window|destroy", 0},
      {"plugin:event|listen", 1},
      {"plugin:event|emit", 1},
      {"plugin:app|deskshell_version", 1},
      {"plugin:app|show", 0},
      {"plugin:dialog|open", 2},
      {"plugin:dialog|confirm", 1},
      {"plugin:fs|read_text_file", 1},
      {"plugin:fs|write_text_file", 0},
      {"plugin:fs|scope-app-index", 1},
      {"plugin:fs|scope-app-recursive", 1},
      {"plugin:global-shortcut|register", 1},
      {"plugin:global-shortcut|unregister", 0},
      {"plugin:notification|notify", 2},
      {"plugin:notification|show", 1},
      {"plugin:opener|open_url", 1},
      {"plugin:opener|open_path", 0},
      {"plugin:process|exit", 2},
      {"plugin:process|restart", 2},
      {"plugin:shell|open", 2},
      {"plugin:shell|execute", 0},
      {"plugin:store|get", 1},
      {"plugin:updater|download_and_install", 1},
      {"plugin:resources|close", 1},
      {"plugin:webview|create_webview", 0},
      {"plugin:nosuch|thing", 0},
  };
  for (const auto& c : cases) {
    auto it = authority().allowed.find(c.key);
    const std::size_t n = it == authority().allowed.end() ? 0 : it->second.size();
    // A key missing from the map counts as zero grants. check must agree with the map: one grant
    // is enough to pass, and a second one changes nothing.
    EXPECT_EQ(n, c.grants) << c.key;
    EXPECT_EQ(authority().check(c.key, kMain).ok(), c.grants > 0) << c.key;
  }
}

TEST(PermissionTables, OnlyTheMainWindowsOwnPageIsGranted) {
  struct Case {
    deskshell::CallerInfo caller;
    bool allowed;
  };
  // Window labels are compared whole and with letter case, so "main2" and "Main" fail. The local
  // flag is a separate condition: the right labels do not help a page that is not local.
  const Case cases[] = {
      {{"main", "main", true}, true},
      {{"main", "other", true}, true},  // grants name windows, not web views
      {{"settings", "settings", true}, false},
      {{"main2", "main2", true}, false},
      {{"Main", "Main", true}, false},
      {{"", "", true}, false},
      {{"main", "main", false}, false},  // a page of an outside origin
  };
  for (const auto& key : {"plugin:window|close", "plugin:store|get", "plugin:event|listen"}) {
    for (const auto& c : cases) {
      auto r = authority().check(key, c.caller);
      EXPECT_EQ(r.ok(), c.allowed) << key << " window=" << c.caller.window << " local=" << c.caller.local;
      if (!r) {
        // The refusal names the command but not the reason, so a wrong window and an outside page
        // read the same.
        EXPECT_EQ(r.error(), std::string("Command ") + key + " not allowed by ACL");
      }
    }
  }
}

TEST(PermissionTables, GrantsAreLocalToTheMainWindowWithoutScopeOrWebviews) {
  for (const auto& [key, grants] : authority().allowed) {
    for (const auto& g : grants) {
      // The Local context is what turns away the outside page in the previous test.
      EXPECT_EQ(g.context, deskshell::ExecutionContext::Local) << key;
      ASSERT_EQ(g.windows.size(), 1u) << key;
      EXPECT_EQ(g.windows[0].pattern(), "main") << key;
      EXPECT_TRUE(g.webviews.empty()) << key;
      // No grant carries a scope of its own, which fits the empty command_scopes in Counts. Limits
      // on arguments therefore come from the global scopes checked next.
      EXPECT_FALSE(g.scope_id.has_value()) << key;
    }
  }
}

TEST(PermissionTables, GlobalScopes) {
  const auto& scopes = authority().global_scopes;
  ASSERT_EQ(scopes.size(), 2u);
  // fs has a scope entry, but with empty lists. That is not the same as having no limit: the next
  // test shows its calls being refused.
  EXPECT_TRUE(scopes.at("fs").allow.empty());
  EXPECT_TRUE(scopes.at("fs").deny.empty());
  const auto& opener = scopes.at("opener");
  // JSON arrays compare in order, so reordering the patterns fails here too.
  EXPECT_EQ(Json(opener.allow),
            Json::parse(R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])"));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(PermissionTables, ScopesOfGrantedCalls) {
  struct Case {
    const char* plugin;
    const char* command;
    const char* args;
    bool passes;
  };
  // A URL passes when it matches one of the opener patterns; file: and javascript: match none, and
  // a missing url is refused as well. The fs paths fail because its allow list is empty, even
  // though read_text_file itself is granted. The javascript row needs the x delimiter, since its
  // text contains the sequence that would end a plain raw string.
  const Case cases[] = {
      {"opener", "open_url", R"({"url":"https://example.com/x"})", true},
      {"opener", "open_url", R"({"url":"http://example.com"})", true},
      {"opener", "open_url", R"({"url":"mailto:agent@example.com"})", true},
      {"opener", "open_url", R"({"url":"tel:+15550100"})", true},
      {"opener", "open_url", R"({"url":"file:///etc/passwd"})", false},
      {"opener", "open_url", R"x({"url":"javascript:alert(1)"})x", false},
      {"opener", "open_url", R"({})", false},
      {"fs", "read_text_file", R"({"path":"/home/agent/notes.txt"})", false},
      {"fs", "exists", R"({"path":"outbox.json"})", false},
      {"store", "get", R"({"path":"anything"})", true},  // not a scoped plugin
  };
  for (const auto& c : cases) {
    auto r = deskshell::check_call_scope(c.plugin, c.command, Json::parse(c.args),
                                         authority().global_scope(c.plugin));
    EXPECT_EQ(r.ok(), c.passes) << c.plugin << "|" << c.command << " " << c.args;
  }
}

TEST(PermissionTables, ABrokenTableIsRefused) {
  auto caps = capabilities();
  caps[0].permissions.push_back("fs:allow-everything");
  EXPECT_EQ(deskshell::resolve_authority(caps, permission_manifests()).error(),
            "unknown permission fs:allow-everything");
  // Starts again from a fresh copy, so the unknown permission cannot be what fails the second
  // resolution.
  caps = capabilities();
  // Brackets are not accepted in a window pattern, so the whole table is refused instead of the
  // label being taken literally.
  caps[0].windows = {"main[0]"};
  EXPECT_FALSE(deskshell::resolve_authority(caps, permission_manifests()).ok());
}

}  // namespace
}  // namespace tressival::configuration
