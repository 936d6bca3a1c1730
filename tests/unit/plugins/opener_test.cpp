#include <gtest/gtest.h>

#include "app/shell_commands.hpp"
#include "deskshell/plugins.hpp"
#include "deskshell/plugins/url_scope.hpp"
#include "integration/fakes/run_sync.hpp"
#include "unit/plugins/plugin_call.hpp"

namespace tressival::plugin_tests {
namespace {

// The system launcher's stand-in: records what reached it.
class RecordingLauncher final : public deskshell::Launcher {
 public:
  Result<void> launch(const std::string& uri) override {
    std::lock_guard lock(mutex);
    launched.push_back(uri);
    return {};
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex);
    return launched;
  }
  std::mutex mutex;
  std::vector<std::string> launched;
};

struct UrlCase {
  const char* url;
  bool opens;
};
const UrlCase kUrls[] = {
    {"https://www.tressival.com/tour", true},
    {"http://localhost:1420/", true},
    {"mailto:agent@example.com?subject=Showing", true},
    {"tel:+15551234567", true},
    {"file:///etc/passwd", false},
    {"tressival://localhost/index.html", false},
    {"javascript:alert(1)", false},
    {"vscode://file/tmp", false},
    {"HTTPS://upper.case", false},
    {"", false},
    {"https://example.com/\nfile:///etc/passwd", false},
    {" https://leading.space", false},
    {"/usr/bin/xterm", false},
};

TEST(OpenExternal, OpensOnlyWebMailAndPhoneAddresses) {
  support::Runtime runtime(1, 1);
  auto app = std::make_shared<app::AppHandle>(runtime, nullptr);
  auto launcher = std::make_shared<RecordingLauncher>();
  app->provide<deskshell::Opener>(std::make_shared<deskshell::ScopedOpener>(launcher));
  std::vector<std::string> expected;
  for (const auto& c : kUrls) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(deskshell::is_openable_url(c.url), c.opens);
    auto r = fakes::run_sync(runtime, app::open_external(app, c.url));
    if (c.opens) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(r->is_null());
      expected.push_back(c.url);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().rfind("Failed to open URL: ", 0), 0u) << r.error();
    }
  }
  EXPECT_EQ(launcher->seen(), expected);
  runtime.stop();
}

TEST(OpenerPlugins, OpenerAndShellOpenReachTheLauncherOnlyInScope) {
  auto launcher = std::make_shared<RecordingLauncher>();
  deskshell::PluginServices s;
  s.opener = std::make_shared<deskshell::ScopedOpener>(launcher);
  auto opener = deskshell::make_opener_plugin(s);
  auto shell = deskshell::make_shell_open_plugin(s);
  shell->configure(Json{{"open", "^https?://"}});

  for (const auto& c : kUrls) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(bool(call_plugin(*opener, "open_url", Json{{"url", c.url}})), c.opens);
    const bool web = std::string_view(c.url).rfind("http", 0) == 0 && c.opens;
    EXPECT_EQ(bool(call_plugin(*shell, "open", Json{{"path", c.url}})), web);
  }
  // Naming a program to open with is refused outright.
  EXPECT_FALSE(call_plugin(*opener, "open_url", Json{{"url", "https://a.b"}, {"with", "xterm"}}));
  EXPECT_FALSE(call_plugin(*shell, "open", Json{{"path", "https://a.b"}, {"with", "xterm"}}));
  auto reveal = call_plugin(*opener, "reveal_item_in_dir", Json{{"path", "/tmp"}});
  ASSERT_FALSE(reveal);
  EXPECT_EQ(reveal.error(), "plugin:opener|reveal_item_in_dir is not supported on this platform");
  for (const auto& u : launcher->seen())
    EXPECT_TRUE(u.rfind("http", 0) == 0 || u.rfind("mailto:", 0) == 0 || u.rfind("tel:", 0) == 0) << u;
}

}  // namespace
}  // namespace tressival::plugin_tests
