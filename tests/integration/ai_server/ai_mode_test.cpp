// The AI mode record through its two commands, and the persona command's switch.

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "integration/account/command_fixture.hpp"

namespace tressival::testing {
namespace {

// Checks the shared AI mode record by calling commands by name and comparing their JSON answers or
// error texts, and separately checks the error that the persona command picks from an environment
// variable. The mode tests also reach into `state->ai_mode` directly, to play the part of other
// writers and to make one fail while it holds the lock. The persona test changes the process
// environment and puts it back at its end.
class AiMode : public CommandFixture {};

TEST_F(AiMode, StatusShowsWhatSetAiModeAndTheModelWritersLeft) {
  EXPECT_EQ(call("get_ai_status")->dump(),
            R"({"mode":"local","modelPath":null,"modelStatus":"not_downloaded"})");

  // Writes the model fields directly into the record, since `set_ai_mode` takes just a mode. The
  // status after the next command shows that changing the mode leaves both fields alone.
  ASSERT_TRUE(state->ai_mode.with([](app::AiModeState& s) {
    s.model_status = "ready";
    s.model_path = "/data/models/m.ruve";
  }));
  auto set = call("set_ai_mode", {{"params", {{"mode", "cloud"}}}});
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(set->dump(), "null");
  EXPECT_EQ(call("get_ai_status")->dump(),
            R"({"mode":"cloud","modelPath":"/data/models/m.ruve","modelStatus":"ready"})");

  // Any text is kept as it is, the empty one too.
  ASSERT_TRUE(call("set_ai_mode", {{"params", {{"mode", "  Weird "}}}}));
  EXPECT_EQ((*call("get_ai_status"))["mode"], "  Weird ");
  ASSERT_TRUE(call("set_ai_mode", {{"params", {{"mode", ""}}}}));
  EXPECT_EQ((*call("get_ai_status"))["mode"], "");

  // A missing `mode` is refused although an empty one was accepted just before.
  auto bad = call("set_ai_mode", {{"params", Json::object()}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid args `params` for command `set_ai_mode`: missing field `mode`");
  auto wrong = call("set_ai_mode", {{"params", {{"mode", 1}}}});
  ASSERT_FALSE(wrong);
  // Still the empty text from the last accepted call, so neither refused call touched the record.
  EXPECT_EQ((*call("get_ai_status"))["mode"], "");
}

TEST_F(AiMode, PoisonedLockFailsBothCommandsAndChangesNothing) {
  ASSERT_TRUE(call("set_ai_mode", {{"params", {{"mode", "cloud"}}}}));
  // The exception passes through `with` to the caller and leaves the lock poisoned, because the
  // record may be half changed at that point.
  EXPECT_THROW((void)state->ai_mode.with([](app::AiModeState& s) {
    s.mode = "half-written";
    throw std::runtime_error("writer failed");
  }),
               std::runtime_error);
  for (const char* command : {"get_ai_status", "set_ai_mode"}) {
    SCOPED_TRACE(command);
    // Both commands get the same arguments, valid for `set_ai_mode`, so the error can come from
    // the lock and not from argument checking.
    auto r = call(command, {{"params", {{"mode", "local"}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
  }
  // The failed commands have not cleared the poisoning.
  EXPECT_TRUE(state->ai_mode.poisoned());
}

TEST_F(AiMode, PersonaAnswersTheSwitchText) {
  const char* before = std::getenv("PHASE2_NATIVE");
  // Copied because setenv and unsetenv may invalidate the text that getenv returned. Afterwards
  // `before` serves just to tell an unset variable from an empty one.
  std::string saved = before ? before : "";
  struct Case {
    const char* value;  // null: unset
    const char* want;
  };
  // The switch ignores case and surrounding spaces, so " TRUE " counts as on, while "2" counts as
  // off just like an unset variable. Being on still gives an error, with a different text.
  const Case cases[] = {
      {" TRUE ", "persona Native path not compiled into this build (Forge feature `phase2-native` is off)"},
      {"2",
       "persona Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)"},
      {nullptr,
       "persona Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "<unset>");
    if (c.value) {
      ::setenv("PHASE2_NATIVE", c.value, 1);
    } else {
      ::unsetenv("PHASE2_NATIVE");
    }
    auto r = call("generate_persona_v2", {{"params", {{"user_id", "u"}}}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    // A missing `user_id` does not get in the way of the switch text, unlike the wrongly typed one
    // below, which is refused first.
    auto without_id = call("generate_persona_v2", {{"params", Json::object()}});
    ASSERT_FALSE(without_id);
    EXPECT_EQ(without_id.error(), c.want);
  }
  auto bad = call("generate_persona_v2", {{"params", {{"user_id", 3}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `params` for command `generate_persona_v2`: invalid type: integer `3`, expected a "
            "string");
  // Puts the environment back for later tests in this process. A variable that was unset must be
  // unset again, not set to empty text.
  if (before) {
    ::setenv("PHASE2_NATIVE", saved.c_str(), 1);
  } else {
    ::unsetenv("PHASE2_NATIVE");
  }
}

}  // namespace
}  // namespace tressival::testing
