/*
 * Runs the cleaning steps on cases kept in text files, one file per step, where the file's name
 * selects the function to call. read_cases splits a file into cases, run_step decodes their JSON
 * and runs the step, and the result must equal the expected block exactly. A second test walks
 * both pipelines, so a step added there needs a fixture file of the same name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "local_ai/finishing.hpp"
#include "local_ai/post_process.hpp"

namespace tressival::local_ai {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TRESSIVAL_SOURCE_DIR) / "tests/fixtures/local_ai_text";

// The three JSON parts start as empty objects, so a case may leave out the markers it has no use
// for; run_step decodes all three either way.
struct FixtureCase {
  std::string name;
  Json listing = Json::object();
  Json invite = Json::object();
  Json voice = Json::object();
  std::string input;
  std::string expected;
};

// A line starting with "@@ " is a marker: "@@ case NAME" opens a case, listing, invite and voice
// carry JSON on the same line, and input and expected start a block that runs to the next marker.
// Lines outside a block are ignored.
std::vector<FixtureCase> read_cases(const fs::path& file) {
  // Binary mode keeps line ends as they are stored, since the comparison is exact.
  std::ifstream in(file, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();

  std::vector<FixtureCase> cases;
  std::string* block = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    // A last line without a line break still counts; pos then passes the end and stops the loop.
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.rfind("@@ ", 0) == 0) {
      // Each block line was stored with a line break, so "Hi" stands as "Hi\n" and loses the last
      // one here. A text that should end in a line break needs an empty line before the next
      // marker.
      if (block && !block->empty()) block->pop_back();  // the line break before the marker
      // The pointer leads into the last case and must be dropped before push_back, which may move
      // the cases in memory.
      block = nullptr;
      const std::string marker = line.substr(3);
      const auto arg = [&](std::string_view key) { return marker.substr(key.size() + 1); };
      if (marker.rfind("case ", 0) == 0) {
        cases.push_back({});
        cases.back().name = arg("case");
      } else if (cases.empty()) {
        ADD_FAILURE() << file << ": marker before the first case: " << line;
      } else if (marker.rfind("listing ", 0) == 0) {
        cases.back().listing = Json::parse(arg("listing"));
      } else if (marker.rfind("invite ", 0) == 0) {
        cases.back().invite = Json::parse(arg("invite"));
      } else if (marker.rfind("voice ", 0) == 0) {
        cases.back().voice = Json::parse(arg("voice"));
      } else if (marker == "input") {
        block = &cases.back().input;
      } else if (marker == "expected") {
        block = &cases.back().expected;
      } else {
        ADD_FAILURE() << file << ": unknown marker " << line;
      }
      continue;
    }
    if (block) *block += line + "\n";
  }
  if (block && !block->empty()) block->pop_back();
  return cases;
}

std::string run_step(std::string_view step, const FixtureCase& c) {
  auto listing = records::decode<ListingInput>(c.listing);
  auto invite = records::decode<InviteInput>(c.invite);
  auto voice = records::decode<VoiceStyle>(c.voice);
  // ASSERT macros need a function returning void, so a failed decode is reported here and the next
  // line returns before anything is dereferenced.
  EXPECT_TRUE(listing.ok() && invite.ok() && voice.ok()) << c.name;
  if (!listing.ok() || !invite.ok() || !voice.ok()) return {};
  if (step == "clean_description_output") return clean_description_output(c.input, *listing);
  if (step == "clean_invite_output") return clean_invite_output(c.input, *listing, *invite);
  if (step == "format_highlights") {
    const auto length = voice->length ? parse_length_class(*voice->length) : std::nullopt;
    return format_highlights(c.input, *listing, output_preferences(*voice, length));
  }
  // Other names are looked up in both pipelines. The description's steps come first, so a name
  // found in both runs from there.
  for (auto steps : {description_cleaning_steps(), invite_cleaning_steps()})
    for (const auto& s : steps)
      if (s.name == step) return s.run(c.input, *listing, *invite);
  ADD_FAILURE() << "no step named " << step;
  return {};
}

TEST(CleaningFixtures, EachStepTurnsItsInputsIntoTheExpectedText) {
  std::size_t cases = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    if (entry.path().extension() != ".txt") continue;
    const std::string step = entry.path().stem().string();
    for (const auto& c : read_cases(entry.path())) {
      SCOPED_TRACE(step + ": " + c.name);
      EXPECT_EQ(run_step(step, c), c.expected);
      ++cases;
    }
  }
  // Without a minimum, an empty folder would pass with nothing tested.
  EXPECT_GT(cases, 20u) << cases;
}

TEST(CleaningFixtures, EveryPipelineStepHasAFixtureFile) {
  std::set<std::string> names{"clean_description_output", "clean_invite_output", "format_highlights"};
  for (auto steps : {description_cleaning_steps(), invite_cleaning_steps()})
    for (const auto& s : steps) names.insert(std::string(s.name));
  for (const auto& name : names) EXPECT_TRUE(fs::exists(kFixtures / (name + ".txt"))) << name;
}

}  // namespace
}  // namespace tressival::local_ai
