#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <sstream>

#include "deskshell/plugins.hpp"
#include "deskshell/plugins/fixed_answer_dialogs.hpp"
#include "unit/plugins/plugin_call.hpp"

namespace tressival::plugin_tests {
namespace {

class EnvAnswer {
 public:
  explicit EnvAnswer(const char* value) { ::setenv(deskshell::kDialogAnswerEnv, value, 1); }
  ~EnvAnswer() { ::unsetenv(deskshell::kDialogAnswerEnv); }
};

TEST(DialogPlugin, AnswersThroughTheTestSwitch) {
  struct Case {
    const char* answer;
    Json confirm, ask, message, open, save;
  };
  const Case cases[] = {
      {"yes", true, true, nullptr, nullptr, nullptr},
      {"ok", true, true, nullptr, nullptr, nullptr},
      {"no", false, false, nullptr, nullptr, nullptr},
      {"cancel", false, false, nullptr, nullptr, nullptr},
      {"/home/agent/Photos", true, true, nullptr, "/home/agent/Photos", "/home/agent/Photos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EnvAnswer env(c.answer);
    auto dialogs = deskshell::fixed_answer_dialogs_from_env();
    ASSERT_TRUE(dialogs && *dialogs);
    auto plugin = deskshell::make_dialog_plugin(**dialogs);
    EXPECT_EQ(value_of(call_plugin(*plugin, "confirm",
                                   Json{{"message", "Discard this draft?"}, {"kind", "warning"}})),
              c.confirm);
    EXPECT_EQ(value_of(call_plugin(*plugin, "ask", Json{{"message", "Post now?"}, {"title", "Posting"}})),
              c.ask);
    auto message = call_plugin(*plugin, "message", Json{{"message", "Saved"}});
    ASSERT_TRUE(message);
    EXPECT_EQ(value_of(message), c.message);
    EXPECT_EQ(value_of(call_plugin(*plugin, "open", Json{{"directory", true}})), c.open);
    EXPECT_EQ(value_of(call_plugin(*plugin, "open",
                                   Json{{"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}})),
              c.open);
    EXPECT_EQ(value_of(call_plugin(*plugin, "save", Json{{"defaultPath", "listings.csv"}})), c.save);
  }
}

TEST(DialogPlugin, UnreadableSwitchAndMissingServiceAreErrors) {
  {
    EnvAnswer env("maybe");
    auto dialogs = deskshell::fixed_answer_dialogs_from_env();
    ASSERT_TRUE(dialogs);
    ASSERT_FALSE(*dialogs);
    EXPECT_NE(dialogs->error().find(deskshell::kDialogAnswerEnv), std::string::npos);
  }
  EXPECT_FALSE(deskshell::fixed_answer_dialogs_from_env());
  auto none = deskshell::make_dialog_plugin(nullptr);
  auto r = call_plugin(*none, "confirm", Json{{"message", "x"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "plugin:dialog|confirm is not supported on this platform");

  EnvAnswer env("yes");
  auto plugin = deskshell::make_dialog_plugin(**deskshell::fixed_answer_dialogs_from_env());
  EXPECT_FALSE(call_plugin(*plugin, "confirm", Json::object()));
  EXPECT_FALSE(call_plugin(*plugin, "open", Json{{"multiple", true}}));
}

TEST(LogPlugin, WritesThePageLineIntoTheLogSinkAtItsLevel) {
  std::ostringstream out;
  auto previous = spdlog::default_logger();
  auto logger =
      std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  logger->set_pattern("%l %v");
  logger->set_level(spdlog::level::info);
  spdlog::set_default_logger(logger);
  auto plugin = deskshell::make_log_plugin();
  EXPECT_EQ(
      value_of(call_plugin(*plugin, "log", Json{{"level", 4}, {"message", "[outbox-pump] Tick errored:"}})),
      nullptr);
  ASSERT_TRUE(call_plugin(*plugin, "log", Json{{"level", 5}, {"message", "[outbox] Replay failed"}}));
  ASSERT_TRUE(call_plugin(*plugin, "log", Json{{"level", 2}, {"message", "below the sink's level"}}));
  EXPECT_FALSE(call_plugin(*plugin, "log", Json{{"level", 3}}));
  spdlog::set_default_logger(previous);
  EXPECT_EQ(out.str(), "warning [outbox-pump] Tick errored:\nerror [outbox] Replay failed\n");
}

TEST(NotificationPlugin, WithoutAServiceNothingIsGranted) {
  deskshell::PluginServices s;
  auto plugin = deskshell::make_notification_plugin(s);
  EXPECT_EQ(value_of(call_plugin(*plugin, "is_permission_granted")), false);
  EXPECT_EQ(value_of(call_plugin(*plugin, "request_permission")), "denied");
  EXPECT_FALSE(call_plugin(*plugin, "notify", Json{{"options", {{"title", "New lead"}}}}));
  auto r = call_plugin(*plugin, "create_channel", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "plugin:notification|create_channel is not supported on this platform");
}

}  // namespace
}  // namespace tressival::plugin_tests
