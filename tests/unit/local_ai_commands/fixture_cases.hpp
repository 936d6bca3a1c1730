/*
 * Turns a fixture file into a list of cases, each holding JSON inputs and the exact prompt text a
 * test expects back. A marker fills a field of the newest case, so a case marker has to come
 * first. Misplaced or unknown markers are recorded as test failures and reading goes on. Lines
 * outside an expected block that are not markers are ignored.
 */
#pragma once

// Reads the prompt fixtures: "@@ case", "@@ listing", "@@ voice", "@@ invite", "@@ expected", "@@ end".

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace tressival::testing {

inline const std::filesystem::path kPromptFixtures =
    std::filesystem::path(TRESSIVAL_SOURCE_DIR) / "tests/fixtures/local_ai_commands";

// A file that can't be opened gives an empty string and no error, which is why the fixture tests
// check the number of cases.
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

struct PromptCase {
  std::string name;
  Json listing = Json::object();
  Json voice = Json::object();
  Json invite = Json::object();
  std::string expected;
};

inline std::vector<PromptCase> read_prompt_cases(const std::string& file_name) {
  const std::string text = read_file(kPromptFixtures / file_name);
  std::vector<PromptCase> cases;
  std::string* block = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.rfind("@@ ", 0) != 0) {
      if (block) *block += line + "\n";
      continue;
    }
    // Text lines are stored with a line break each, so lines A and B, held as "A\nB\n", end up as
    // "A\nB".
    if (block && !block->empty()) block->pop_back();  // the line break before the marker
    // Cleared before push_back below, which may move the cases and leave the pointer dangling.
    block = nullptr;
    const std::string marker = line.substr(3);
    const auto arg = [&](std::string_view key) { return marker.substr(key.size() + 1); };
    if (marker.rfind("case ", 0) == 0) {
      cases.push_back({});
      cases.back().name = arg("case");
    } else if (marker == "end") {
      break;
    } else if (cases.empty()) {
      ADD_FAILURE() << file_name << ": marker before the first case: " << line;
    } else if (marker.rfind("listing ", 0) == 0) {
      cases.back().listing = Json::parse(arg("listing"));
    } else if (marker.rfind("voice ", 0) == 0) {
      cases.back().voice = Json::parse(arg("voice"));
    } else if (marker.rfind("invite ", 0) == 0) {
      cases.back().invite = Json::parse(arg("invite"));
    } else if (marker == "expected") {
      block = &cases.back().expected;
    } else {
      ADD_FAILURE() << file_name << ": unknown marker " << line;
    }
  }
  return cases;
}

}  // namespace tressival::testing
