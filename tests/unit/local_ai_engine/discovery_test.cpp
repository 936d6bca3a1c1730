/*
 * Checks how a model file is picked from a folder, where that folder is looked for and how a model
 * path is shown by name. The table-driven cases fill a temporary folder with files that have only
 * a name and a size, run discover_model on it, then compare the result and the captured log.
 * Candidates are named by their index in kModelCandidates, so reordering that table changes what
 * the cases mean.
 */
#include "local_ai/discovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "integration/fakes/log_capture.hpp"

namespace tressival::local_ai {
namespace {
namespace fs = std::filesystem;

// A file of the given size that takes no disk space.
void sparse_file(const fs::path& p, std::uint64_t size) {
  // The file has to exist before resize_file can set its length. Nothing is written, so on file
  // systems with sparse files even 900 MB costs next to nothing.
  std::ofstream(p).close();
  fs::resize_file(p, size);
}

// A fresh folder for one test, removed when the object goes out of scope. The process id keeps
// test processes running side by side apart, and the counter separates folders within one process.
// Removing the path first clears what an earlier run with the same id may have left behind.
class TempDir {
 public:
  TempDir() {
    m_path = fs::temp_directory_path() / ("tv-discovery-" + std::to_string(::getpid()) + "-" + std::to_string(s_n++));
    fs::remove_all(m_path);
    fs::create_directories(m_path);
  }
  ~TempDir() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }

 private:
  static inline int s_n = 0;
  fs::path m_path;
};

struct Entry {
  std::size_t candidate;  // index into kModelCandidates
  std::uint64_t size;
};

struct DiscoveryCase {
  const char* name;
  std::vector<Entry> files;
  std::optional<std::size_t> chosen;  // candidate index, or none
  // How many files should be reported as below the size floor; zero also checks that no such
  // warning appears.
  std::size_t size_warnings;
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, ChoosesTheFirstCompleteCandidate) {
  const auto& c = GetParam();
  TempDir dir;
  for (const auto& f : c.files) sparse_file(dir.path() / kModelCandidates[f.candidate].file_name, f.size);
  // Has to exist before discover_model runs, or the lines to be counted would be missed.
  testing::LogCapture log;
  auto found = discover_model(dir.path());
  // Stops the test on a mismatch, so c.chosen is read below only when it holds an index.
  ASSERT_EQ(found.has_value(), c.chosen.has_value());
  if (found) {
    const auto& want = kModelCandidates[*c.chosen];
    EXPECT_EQ(found->path, dir.path() / want.file_name);
    EXPECT_EQ(found->family, want.family);
    EXPECT_GE(found->size_bytes, kMinModelBytes);
    EXPECT_EQ(log.count_containing("info [local_ai] Selected model: " + std::string(want.file_name) + " (" +
                                   std::string(model_family_label(want.family)) + " \u2014 " +
                                   std::to_string(found->size_bytes) + " bytes)"),
              1u);
  }
  EXPECT_EQ(log.count_containing("bytes < 500 MB floor (likely truncated)"), c.size_warnings);
}

// Comfortably above the floor, which the cases below pin to the byte: 500,000,000 is accepted and
// 499,999,999 is not.
constexpr std::uint64_t kComplete = 600'000'000;

// Files are created in the order listed. In first_wins_over_second the second candidate is created
// first and is larger, yet index 0 is expected; all_six creates them in reverse. So table order
// decides, not size or age. The names become test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(DiscoveryCase{"empty_folder", {}, std::nullopt, 0},
                      DiscoveryCase{"candidate_1", {{0, kComplete}}, 0, 0},
                      DiscoveryCase{"candidate_2", {{1, kComplete}}, 1, 0},
                      DiscoveryCase{"candidate_3", {{2, kComplete}}, 2, 0},
                      DiscoveryCase{"candidate_4_qwen_stock", {{3, kComplete}}, 3, 0},
                      DiscoveryCase{"candidate_5", {{4, kComplete}}, 4, 0},
                      DiscoveryCase{"candidate_6", {{5, kComplete}}, 5, 0},
                      DiscoveryCase{"too_small_only", {{0, 499'999'999}}, std::nullopt, 1},
                      DiscoveryCase{"exactly_the_floor", {{0, 500'000'000}}, 0, 0},
                      DiscoveryCase{"too_small_then_third", {{0, 499'999'999}, {2, kComplete}}, 2, 1},
                      DiscoveryCase{"first_wins_over_second", {{1, 900'000'000}, {0, kComplete}}, 0, 0},
                      DiscoveryCase{"all_six", {{5, kComplete}, {4, kComplete}, {3, kComplete}, {2, kComplete},
                                                {1, kComplete}, {0, kComplete}},
                                    0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiscoveryFolder, MissingFolderIsAbsenceWithOneInfoLine) {
  TempDir dir;
  testing::LogCapture log;
  EXPECT_FALSE(discover_model(dir.path() / "nope").has_value());
  // Asserted, not just expected, because the next line reads the first entry.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "info [local_ai] Models dir does not exist yet: " + (dir.path() / "nope").string());
}

TEST(DiscoveryFolder, EmptyPathIsAMissingFolder) {
  testing::LogCapture log;
  EXPECT_FALSE(discover_model(fs::path()).has_value());
  EXPECT_EQ(log.count_containing("Models dir does not exist yet"), 1u);
}

TEST(DiscoveryFolder, AFolderNamedLikeACandidateIsSkipped) {
  TempDir dir;
  // The folder has the name of the top candidate, so a check for existence alone would stop at it
  // instead of going on to index 3.
  fs::create_directory(dir.path() / kModelCandidates[0].file_name);
  sparse_file(dir.path() / kModelCandidates[3].file_name, kComplete);
  testing::LogCapture log;
  auto found = discover_model(dir.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->family, ModelFamily::QwenStock);
  EXPECT_EQ(log.count_containing("Skipping " + (dir.path() / kModelCandidates[0].file_name).string()), 1u);
}

TEST(ModelsDir, SourcesInOrder) {
  const fs::path data = "/home/a/.local/share/com.tressival.desktop";
  // A usable given value wins, then "models" under the data folder, then "./models". An empty
  // string counts as given and yields an empty path, which discover_model reports as a missing
  // folder.
  EXPECT_EQ(models_dir_from("/opt/models", data), fs::path("/opt/models"));
  EXPECT_EQ(models_dir_from(" rel ", data), fs::path(" rel "));  // taken literally
  EXPECT_EQ(models_dir_from("", data), fs::path(""));
  EXPECT_EQ(models_dir_from("\xFF", data), data / "models");  // not UTF-8: as if unset
  EXPECT_EQ(models_dir_from(nullptr, data), data / "models");
  EXPECT_EQ(models_dir_from(nullptr, std::nullopt), fs::path("./models"));
}

TEST(ModelDisplayName, LastComponentOrUnknown) {
  struct Case {
    const char* path;
    const char* name;
  };
  // A trailing slash or "." is dropped to reach the last real name, while the root, an empty path,
  // ".." and a name that is not UTF-8 have none to show.
  const Case cases[] = {
      {"/m/Qwen3.5-2B-Q4_K_M.gguf", "Qwen3.5-2B-Q4_K_M.gguf"},
      {"rel/model.gguf", "model.gguf"},
      {"/m/dir/", "dir"},
      {"/m/dir/.", "dir"},
      {"/", "<unknown>"},
      {"", "<unknown>"},
      {"/m/..", "<unknown>"},
      {"/m/\xFF.gguf", "<unknown>"},
  };
  for (const auto& c : cases) EXPECT_EQ(model_display_name(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace tressival::local_ai
