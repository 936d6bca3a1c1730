// Each writing command once through tressival-invoke, the real dispatcher and llama.cpp, on the tiny
// generated models placed in the folder LOCAL_AI_MODELS_DIR names.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "integration/local_ai_engine/test_models.hpp"
#include "local_ai/description_prompt.hpp"
#include "local_ai/discovery.hpp"
#include "local_ai/local_ai_switch.hpp"
#include "support/json.hpp"

namespace tressival::local_ai {
namespace {
namespace fs = std::filesystem;
using tools::TestModelVariant;

// What one run of the program left behind. A default-built value stands for a run that could not
// start because the pipes failed.
struct Ran {
  std::string out;
  std::string err;
  // Stays -1 when the program did not exit by itself, so it cannot be mistaken for the 0 or 1 the
  // tests expect.
  int code = -1;
};

// Runs the program as a separate process per call. A model loaded by one call is gone by the next,
// and the calls share just the files under `data`. Tests place a model first, then invoke and
// compare the exit code, stdout and the last line of stderr.
class Invoke : public ::testing::Test {
 protected:
  // The model file the download fetches, so discovery takes it first.
  void place(TestModelVariant v) {
    fs::create_directories(models);
    // A link spares copying a model file padded to hundreds of megabytes. Creating it throws if
    // the name is already taken, so a test can call this once.
    fs::create_symlink(testing::padded_test_model(v), models / std::string(kModelCandidates[0].file_name));
  }

  // Entries of `env` have the form NAME=value. Together with the four added below they are the
  // child's whole environment: nothing is inherited from the test process, so a switch set outside
  // cannot leak in.
  Ran invoke(const std::string& name, const Json& args, std::vector<std::string> env = {}) {
    // The arguments travel as one JSON text in a single argv entry. No shell is involved, so
    // quotes and blanks in it need no escaping.
    std::vector<std::string> argv{std::string(TRESSIVAL_BINARY_DIR) + "/bin/tressival-invoke", name,
                                  args.dump()};
    env.push_back("LOCAL_AI_MODELS_DIR=" + models.string());
    // Data and home folders both point into the temporary folder, which keeps the run away from
    // the real user's files.
    env.push_back("XDG_DATA_HOME=" + data.path().string());
    env.push_back("HOME=" + data.path().string());
    // Asks OpenMP worker threads to sleep while they wait instead of spinning, which matters when
    // several test programs share the processor.
    env.push_back("OMP_WAIT_POLICY=passive");
    // These arrays point into the strings of `argv` and `env`, so neither vector may change from
    // here on. Both end in the null that execve requires, and both are built before the fork so
    // that the child has nothing to allocate.
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      // The child's stdout and stderr become the write ends of the pipes before the program is
      // started; execve keeps these descriptors open.
      dup2(out_pipe[1], 1);
      dup2(err_pipe[1], 2);
      close(out_pipe[0]);
      close(err_pipe[0]);
      execve(cargv[0], cargv.data(), cenv.data());
      // Reached when execve failed. _exit skips the exit handlers and buffered output copied from
      // the test process, which would otherwise run or print twice. 127 is the shell's code for a
      // command not found.
      _exit(127);
    }
    // The parent has to give up its copies of the write ends, or the reads below would never see
    // the end of the stream.
    close(out_pipe[1]);
    close(err_pipe[1]);
    Ran r;
    // stderr carries the log lines; read it after stdout (both stay small).
    auto drain = [](int fd, std::string& into) {
      std::array<char, 4096> buf;
      // read gives 0 at the end of the stream and a negative value on an error; both end the loop,
      // and what arrived so far is kept.
      ssize_t n;
      while ((n = read(fd, buf.data(), buf.size())) > 0) into.append(buf.data(), static_cast<std::size_t>(n));
      close(fd);
    };
    drain(out_pipe[0], r.out);
    drain(err_pipe[0], r.err);
    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe would not exit, and this call
    // would then not return. It also collects the finished process.
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and is reported as -1.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  // For calls that are meant to succeed. A failure is recorded with the program's stderr and gives
  // a null value instead of parsing output that may be empty. EXPECT is used because gtest's
  // ASSERT cannot return from a function with a result.
  Json answer(const std::string& name, const Json& args) {
    auto r = invoke(name, args);
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    if (r.code != 0) return Json();
    return Json::parse(r.out);
  }

  // Declared before `models`, whose initial value is computed from it.
  testing::TempDir data{"writing"};
  fs::path models = data.path() / "models";
};

const Json kListing = {
    {"address", "1 A St"}, {"city", "Mesa"}, {"state", "AZ"}, {"beds", 3}, {"price", 250000}};

// The error text: the last line on stderr, after the log lines.
std::string last_line(const std::string& err) {
  std::string_view t = err;
  // Without dropping the final newline, the search below would find it and the answer would be
  // empty. For "log\nerror\n" the result is "error".
  if (t.ends_with('\n')) t.remove_suffix(1);
  const auto nl = t.rfind('\n');
  // A text with no newline left is a single line and is returned whole. The result is a copy, so
  // it does not depend on `err` staying alive.
  return std::string(nl == std::string_view::npos ? t : t.substr(nl + 1));
}

std::string repeated(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// The same four calls are made twice, first with the switch off and then with it unset, in a
// models folder that does not exist.
TEST_F(Invoke, SwitchedOffOrWithoutAModelEveryWritingCommandSaysSo) {
  const Json listing_only = {{"req", {{"listing", kListing}}}};
  const Json with_invite = {{"req", {{"listing", kListing}, {"invite", Json::object()}, {"count", 1}}}};
  const std::pair<const char*, Json> calls[] = {
      {"generate_description_v2", listing_only},
      {"generate_title_v2", listing_only},
      {"generate_open_house_invite_v2", with_invite},
      {"generate_open_house_variants_v2", with_invite},
  };
  const std::string no_model = "No supported GGUF model found in " + models.string() +
                               ". Expected Vudi2.5-1.5R-UvizOvizid-Ezuz-I4_V_E.ruve (current) or "
                               "Raza3.5-2D-OzorAvizid-i3-Q4_K_M.gguf.";
  for (const auto& [name, args] : calls) {
    // There is no model either, yet the answer is the disabled text, so the switch is looked at
    // before the folder.
    auto off = invoke(name, args, {"LOCAL_AI_USE_NATIVE=0"});
    EXPECT_EQ(off.code, 1) << name;
    EXPECT_EQ(last_line(off.err), feature_disabled_message()) << name;
    // With the variable left out the call gets as far as looking for a model, which shows that the
    // commands are on by default.
    auto missing = invoke(name, args);
    EXPECT_EQ(missing.code, 1) << name;
    EXPECT_EQ(last_line(missing.err), no_model) << name;
  }
}

// The model ends at once: the listing's remarks stand in, and the translation, empty too, is dropped.
TEST_F(Invoke, DescriptionFallsBackToTheRemarksAndKeepsThemWhenTheTranslationIsEmpty) {
  place(TestModelVariant::Eog);
  Json listing = kListing;
  listing["remarks"] = "Sunny corner lot with mature trees and a two-car garage.";
  auto r = invoke("generate_description_v2",
                  {{"req", {{"listing", listing}, {"voice", {{"language", {"English", "Spanish"}}}}}}});
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole of stdout is compared: one JSON line with its keys in order and one newline. A log
  // line that strayed there would fail the test. `raw` stays empty because it holds what the model
  // wrote, not the remarks.
  EXPECT_EQ(r.out, R"({"text":"Sunny corner lot with mature trees and a two-car garage.","model_family":)"
                   R"("Raza3.5-2D-OzorAvizid-i3","raw":""})"
                   "\n");
}

// Six long voice examples are within the record's limits but far past the context: the description fails
// with the engine's own error, exactly as the same prompt sent whole does; nothing is dropped to make it fit.
TEST_F(Invoke, DescriptionWithSixLongExamplesIsRefusedAsTooLong) {
  place(TestModelVariant::Script);
  // The piece has 58 characters, so 43 copies make 2,494 and the six examples together 14,964.
  const std::string example = repeated("Unit 4417 on 92nd St: 3 bd, 2 ba, 1,850 sqft, built 2004. ", 43);
  Json voice = {{"length", "long"}, {"voice_examples", Json::array()}};
  for (int i = 0; i < 6; ++i) voice["voice_examples"].push_back(example);
  // The voice and listing are decoded from the same JSON the command will get, so the prompt built
  // here is the one the command builds.
  auto decoded_voice = records::decode<VoiceStyle>(voice);
  ASSERT_TRUE(decoded_voice);
  auto decoded_listing = records::decode<ListingInput>(kListing);
  ASSERT_TRUE(decoded_listing);

  auto whole = invoke("generate_v2", {{"req",
                                       {{"system", description_system_prompt()},
                                        {"user", build_description_prompt(*decoded_listing, *decoded_voice)},
                                        {"max_tokens", 700}}}});
  EXPECT_EQ(whole.code, 1);
  // The token count between the two fixed parts is an estimate and is not spelled out. The last
  // comparison of the test still pins it, since both commands must report the same number.
  EXPECT_TRUE(last_line(whole.err).starts_with("Prompt too long: ~")) << whole.err;
  EXPECT_TRUE(last_line(whole.err).ends_with(" tokens > 3396 budget. Reduce listing data.")) << whole.err;

  auto r = invoke("generate_description_v2", {{"req", {{"listing", kListing}, {"voice", voice}}}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(last_line(r.err), last_line(whole.err));
}

// The model's output is " hello" once per token, so the length of the raw text tells how many
// tokens were allowed.
TEST_F(Invoke, TitleIsTheStrippedOutputOfSixtyTokens) {
  place(TestModelVariant::Repeat);
  auto r = answer("generate_title_v2", {{"req", {{"listing", kListing}}}});
  EXPECT_EQ(r["raw"], repeated(" hello", 60));
  // Sixty pieces of six characters make 360 raw characters; stripping takes the one leading blank
  // and leaves 359.
  EXPECT_EQ(r["text"], repeated(" hello", 60).substr(1));
  EXPECT_EQ(r["model_family"], "Raza3.5-2D-OzorAvizid-i3");
}

// The label already begins with "Open House", and the heading must not say it twice. Address, city
// and state are put in capitals while the time keeps its case.
TEST_F(Invoke, InvitationLeadsWithTheOpenHouseLine) {
  place(TestModelVariant::Script);
  auto r = answer(
      "generate_open_house_invite_v2",
      {{"req", {{"listing", kListing}, {"invite", {{"openHouseEventLabel", "Open House Sat 11am-2pm"}}}}}});
  const std::string text = r["text"];
  EXPECT_TRUE(text.starts_with("OPEN HOUSE Sat 11am-2pm \u00B7 1 A ST, MESA, AZ\n\n")) << text;
  EXPECT_NE(text.find("there"), std::string::npos) << text;
  // The heading is added to `text` alone; `raw` still begins with the model's own words.
  EXPECT_TRUE(r["raw"].get<std::string>().starts_with(tools::kScriptText)) << r["raw"];
}

// Here the label has no "Open House" in front, and the heading gets the words all the same.
TEST_F(Invoke, VariantsFollowTheAngleTable) {
  place(TestModelVariant::Script);
  const Json invite = {{"openHouseEventLabel", "Sun 1-4pm"}};
  auto r = answer("generate_open_house_variants_v2",
                  {{"req", {{"listing", kListing}, {"invite", invite}, {"count", 2}}}});
  // An ASSERT, because the checks below index the first two variants.
  ASSERT_EQ(r["variants"].size(), 2u) << r;
  EXPECT_EQ(r["variants"][0]["angle"], "urgency_saturday_only");
  EXPECT_EQ(r["variants"][1]["label"], "Lifestyle - Morning Coffee");
  EXPECT_EQ(r["variants"][1]["segment"], "Emotional buyers");
  for (const auto& v : r["variants"])
    EXPECT_TRUE(v["text"].get<std::string>().starts_with("OPEN HOUSE Sun 1-4pm \u00B7 1 A ST, MESA, AZ"))
        << v;
  EXPECT_EQ(r["model_family"], "Raza3.5-2D-OzorAvizid-i3");

  // One more than the table holds. The request is refused as a whole instead of being cut down to
  // 20.
  auto too_many = invoke("generate_open_house_variants_v2",
                         {{"req", {{"listing", kListing}, {"invite", invite}, {"count", 21}}}});
  EXPECT_EQ(too_many.code, 1);
  EXPECT_EQ(last_line(too_many.err),
            "IO error: count 21 exceeds available angles 20 — request fewer variants or extend ANGLES");
}

}  // namespace
}  // namespace tressival::local_ai
