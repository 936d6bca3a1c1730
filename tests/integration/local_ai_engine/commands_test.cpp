// The on-device commands through the real dispatcher, on the process-wide engine and generated models.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "integration/fakes/log_capture.hpp"
#include "local_ai/discovery.hpp"
#include "local_ai/local_ai_switch.hpp"
#include "test_models.hpp"

namespace tressival::local_ai {
namespace {
using tools::TestModelVariant;
namespace fs = std::filesystem;

// Calls the commands inside the test process, where the engine and the environment variables are
// shared by the tests that run in it. SetUp therefore clears both, and the tests must not overlap
// in one process. A typical test places a model, calls a command and then asks the status command
// what the engine holds.
class Commands : public ::testing::Test {
 protected:
  // The order matters: the switch is cleared first, because with it off the unload at the end
  // would be refused. The models folder itself is not created, so a test that places nothing sees
  // a missing folder.
  void SetUp() override {
    fs::create_directories(data.path());
    models = data.path() / "models";
    ::setenv("LOCAL_AI_MODELS_DIR", models.c_str(), 1);
    ::unsetenv("LOCAL_AI_USE_NATIVE");
    // The second argument receives the events a command emits; these tests look at answers alone
    // and drop them.
    app = std::make_shared<app::AppHandle>(runtime, [](const std::string&, const Json&) {});
    app->set_app_data_dir(data.path());
    app->manage_app_state(app::app_state_new());
    ASSERT_TRUE(call("unload_model_v2"));  // the engine is process-wide: start from an empty slot
  }
  void TearDown() override {
    ::unsetenv("LOCAL_AI_MODELS_DIR");
    ::unsetenv("LOCAL_AI_USE_NATIVE");
  }

  // Turns the callback style of the dispatcher into a plain blocking call. The callback refers to
  // the local promise, which works because the function stays here until an answer is set. A
  // command that did not answer would hang the test.
  app::CommandResult call(const std::string& name, Json args = Json::object()) {
    std::promise<app::CommandResult> answered;
    auto f = answered.get_future();
    app::CommandCall c{.name = name, .args = std::move(args), .app = app};
    EXPECT_TRUE(
        app::invoke_handler(std::move(c), [&](app::CommandResult r) { answered.set_value(std::move(r)); }));
    return f.get();
  }

  // Places a generated model in the models folder under a candidate's name.
  void place(std::size_t candidate, const fs::path& file) {
    // A lower index is a more preferred candidate: with files at 3 and 1, discovery takes 1.
    // Making a link that already exists throws, so a test uses an index once.
    fs::create_directories(models);
    fs::create_symlink(file, models / std::string(kModelCandidates[candidate].file_name));
  }

  // Reads `models`, so it gives the right text from SetUp onwards.
  std::string no_model_text() const {
    return "No supported GGUF model found in " + models.string() +
           ". Expected Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve (current) or "
           "Raza3.5-2D-OzorAvizid-i3-Q4_K_M.gguf.";
  }

  // Declared before `app`, which is built on it, so that it is destroyed after the fixture's
  // handle.
  support::Runtime runtime{2};
  testing::TempDir data{"commands"};
  fs::path models;
  std::shared_ptr<app::AppHandle> app;
};

// Three tokens are enough to tell the models apart and keep the runs short.
const Json kGenerate = {{"req", {{"system", "Be brief."}, {"user", "Say hi"}, {"max_tokens", 3}}}};

// A loadable model is in place throughout, so the failures can come from nothing but the switch.
TEST_F(Commands, SwitchedOffEveryCommandButTheStatusAnswersTheDisabledText) {
  place(0, testing::padded_test_model(TestModelVariant::Repeat));
  struct Source {
    const char* env;    // LOCAL_AI_USE_NATIVE, or null
    const char* store;  // local-ai-settings.json, or null
  };
  // Four ways to be off. "0" needs no settings file; " Off " wins over a stored true, with case
  // and blanks ignored; an unset variable leaves the decision to the file; and "2" does not turn
  // the feature on against a stored false.
  for (const Source s :
       {Source{"0", nullptr}, Source{" Off ", R"({"use_native": true})"},
        Source{nullptr, R"({"use_native": false})"}, Source{"2", R"({"use_native": false})"}}) {
    if (s.env) {
      ::setenv("LOCAL_AI_USE_NATIVE", s.env, 1);
    } else {
      ::unsetenv("LOCAL_AI_USE_NATIVE");
    }
    // Clears the file of the row before; removing one that is not there is no error.
    fs::remove(data.path() / "local-ai-settings.json");
    // The temporary stream is closed at the end of the statement, so the settings are on disk
    // before the first call.
    if (s.store) std::ofstream(data.path() / "local-ai-settings.json") << s.store;
    for (const char* name : {"load_model_v2", "unload_model_v2"}) {
      auto r = call(name);
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error(), feature_disabled_message());
    }
    auto g = call("generate_v2", kGenerate);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), feature_disabled_message());
    // The status command still succeeds and still looks for a model file, so a caller can see what
    // would be used if the feature were on.
    auto status = call("get_local_ai_status_v2");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["flag_enabled"], false);
    EXPECT_EQ((*status)["model_loaded"], false);  // nothing was loaded
    EXPECT_EQ((*status)["discovered_model_path"],
              (models / std::string(kModelCandidates[0].file_name)).string());
  }
}

// Comparing the text fixes the order of the keys and shows that the unknown family and path are
// given as null, not left out.
TEST_F(Commands, StatusWithNothingThere) {
  auto r = call("get_local_ai_status_v2");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(),
            R"({"flag_enabled":true,"build_supports_native":true,"model_loaded":false,"model_family":null,)"
            R"("discovered_model_path":null})");
}

// One error text covers three situations: no folder, an empty one, and a file with the right name
// that is too small to be taken for a model.
TEST_F(Commands, LoadWithoutAUsableModelNamesTheFolder) {
  EXPECT_EQ(call("load_model_v2").error(), no_model_text());  // no folder
  fs::create_directories(models);
  EXPECT_EQ(call("load_model_v2").error(), no_model_text());  // empty folder
  std::ofstream(models / std::string(kModelCandidates[0].file_name)) << "short";
  EXPECT_EQ(call("load_model_v2").error(), no_model_text());  // below the floor
}

TEST_F(Commands, LoadAnswersTheModelAndLoadsItOnce) {
  place(3, testing::padded_test_model(TestModelVariant::Repeat));
  // Created before the first load so that its log line is counted.
  testing::LogCapture log;
  const std::string expected =
      R"j({"family":"Qwen3.5-2B (stock)","filename":"Qwen3.5-2B-Q4_K_M.gguf","size_bytes":500000512})j";
  auto first = call("load_model_v2");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->dump(), expected);
  auto second = call("load_model_v2");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->dump(), expected);
  // Two equal answers could also come from loading twice. The single log line shows that the
  // second call reused the loaded model.
  EXPECT_EQ(log.count_containing("[local_ai] Loaded "), 1u);

  auto status = call("get_local_ai_status_v2");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["model_loaded"], true);
  EXPECT_EQ((*status)["model_family"], "Qwen3.5-2B (stock)");
  EXPECT_EQ((*status)["discovered_model_path"], (models / "Qwen3.5-2B-Q4_K_M.gguf").string());

  // A more preferred file appears: the next load takes it and frees the one before.
  place(1, testing::padded_test_model(TestModelVariant::Eog));
  auto third = call("load_model_v2");
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)["family"], "Vevud-3-4i-ZivoRovova");
  // The count covers the whole test: one line for the first model and one for its replacement.
  EXPECT_EQ(log.count_containing("[local_ai] Loaded "), 2u);
}

TEST_F(Commands, FailedLoadKeepsTheModelLoadedBefore) {
  place(3, testing::padded_test_model(TestModelVariant::Repeat));
  ASSERT_TRUE(call("load_model_v2"));
  // The file is large enough to pass discovery and is preferred over candidate 3, so the load gets
  // as far as llama.cpp and fails there.
  place(0, testing::padded_garbage());
  auto r = call("load_model_v2");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Failed to load model: " + (models / std::string(kModelCandidates[0].file_name)).string() +
                ": null result from llama cpp");
  auto status = call("get_local_ai_status_v2");
  EXPECT_EQ((*status)["model_family"], "Qwen3.5-2B (stock)");
  // The preferred but unreadable file is still in the folder. Generation works because it uses the
  // loaded model without looking at the folder again.
  auto g = call("generate_v2", kGenerate);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ((*g)["model_family"], "Qwen3.5-2B (stock)");
}

TEST_F(Commands, GenerateAnswersStrippedAndRawText) {
  place(0, testing::padded_test_model(TestModelVariant::Repeat));
  // A system text of blanks and a null seed are both accepted.
  auto r = call("generate_v2",
                Json{{"req", {{"system", "  "}, {"user", "hi"}, {"max_tokens", 3}, {"seed", nullptr}}}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(
      r->dump(),
      R"({"text":"hello hello hello","model_family":"Raza3.5-2D-OzorAvizid-i3","raw":" hello hello hello"})");
}

// The arguments are decoded before a model is looked for. A usable model is present, so a load
// that happened too early would show in the status at the end.
TEST_F(Commands, GenerateWithBadArgumentsLoadsNothing) {
  place(0, testing::padded_test_model(TestModelVariant::Repeat));
  struct Case {
    Json args;
    const char* reason;
  };
  // A missing field, a negative number where an unsigned one is needed, and a number in place of a
  // text.
  const Case cases[] = {
      {Json{{"req", {{"system", "s"}}}}, "missing field `user`"},
      {Json{{"req", {{"system", "s"}, {"user", "u"}, {"max_tokens", -1}}}}, "max_tokens"},
      {Json{{"req", {{"system", "s"}, {"user", 3}}}}, "invalid type"},
  };
  for (const auto& c : cases) {
    auto r = call("generate_v2", c.args);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("invalid args `req` for command `generate_v2`"), std::string::npos) << r.error();
  }
  EXPECT_EQ((*call("get_local_ai_status_v2"))["model_loaded"], false);
}

// Long voice examples that the agent is allowed to give: the title prompt outgrows its context and the
// engine's own error is the answer; nothing is dropped to make it fit.
TEST_F(Commands, TitlePromptOverItsBudgetFailsAsTooLong) {
  place(0, testing::padded_test_model(TestModelVariant::Repeat));
  std::string words;
  // Stops at the first length of 2,400 or more: ten words of 6 characters, ninety of 7 and 214 of
  // 8 make 2,402, ending with "room313 ". With the six examples and the remarks, the prompt
  // carries this text seven times.
  for (int i = 0; words.size() < 2400; ++i) words += "room" + std::to_string(i) + " ";
  Json examples = Json::array();
  for (int i = 0; i < 6; ++i) examples.push_back(words);
  auto r = call("generate_title_v2", Json{{"req",
                                           {{"listing", {{"city", "Mesa"}, {"remarks", words}}},
                                            {"voice", {{"voice_examples", examples}}}}}});
  ASSERT_FALSE(r);
  const std::string head = "Prompt too long: ~", tail = " tokens > 1988 budget. Reduce listing data.";
  ASSERT_EQ(r.error().rfind(head, 0), 0u) << r.error();
  // Makes sure that something stands between the two fixed parts, and that the subtraction in the
  // next check cannot wrap around. The number itself is an estimate and is left open.
  ASSERT_GT(r.error().size(), head.size() + tail.size());
  EXPECT_EQ(r.error().substr(r.error().size() - tail.size()), tail);
}

// Generation loads a model on demand, so without one it reports the same text as an explicit load.
TEST_F(Commands, GenerateWithoutAModel) {
  auto r = call("generate_v2", kGenerate);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), no_model_text());
}

// The loaded model stays in use until it is unloaded, even when a better file turns up. Explicit
// loading differs: it looks at the folder again.
TEST_F(Commands, UnloadTwiceAnswersNullAndTheNextGenerationDiscoversAgain) {
  place(3, testing::padded_test_model(TestModelVariant::Repeat));
  ASSERT_TRUE(call("generate_v2", kGenerate));
  place(0, testing::padded_test_model(TestModelVariant::Eog));
  EXPECT_EQ((*call("generate_v2", kGenerate))["model_family"], "Qwen3.5-2B (stock)");  // kept until unloaded
  // The second round finds nothing loaded and must succeed with null just the same.
  for (int i = 0; i < 2; ++i) {
    auto r = call("unload_model_v2");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_null());
  }
  auto after = call("generate_v2", kGenerate);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["model_family"], "Raza3.5-2D-OzorAvizid-i3");
  // This model ends at once, so an empty text is a successful answer here and not an error.
  EXPECT_EQ((*after)["raw"], "");
}

}  // namespace
}  // namespace tressival::local_ai
