/*
 * Checks where the documents and downloads folders are found: in the user's `user-dirs.dirs` file
 * if it names a usable path, otherwise under the home folder. The fixture points `HOME` at a
 * temporary folder and clears `XDG_CONFIG_HOME`, so the real user's settings play no part.
 */
#include "support/known_folders.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace tressival::support;

namespace {

// A home and config folder of its own, restored afterwards.
class KnownFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() / ("tressival-known-folders-" + std::to_string(::getpid()));
    fs::create_directories(m_root / ".config");
    // Both variables are saved before either is changed; the reverse order would record the test's
    // own values.
    save("HOME");
    save("XDG_CONFIG_HOME");
    ::setenv("HOME", m_root.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    // An empty optional means the variable was not set, so it is unset again rather than set to an
    // empty text.
    for (auto& [name, value] : m_saved) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    fs::remove_all(m_root);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // lookup reads it. Opening it truncates what the previous case wrote.
  void user_dirs(const std::string& text) { std::ofstream(m_root / ".config" / "user-dirs.dirs") << text; }
  fs::path m_root;

 private:
  // The value is copied because the pointer from `getenv` may stop being valid once the
  // environment changes.
  void save(const char* name) {
    const char* v = std::getenv(name);
    m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST_F(KnownFoldersTest, UserFoldersComeFromUserDirsElseTheHomeFolder) {
  struct Case {
    const char* file;
    const char* documents;  // relative to the home folder, or absolute when it starts with '/'
    const char* downloads;
  };
  const Case cases[] = {
      {"", "Documents", "Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Saved files\"\n", "Documents", "Saved files"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "Docs", "/srv/dl"},
      // A relative or empty entry is not a folder.
      {"XDG_DOWNLOAD_DIR=\"relative\"\nXDG_DOCUMENTS_DIR=\"\"\n", "Documents", "Downloads"},
  };
  for (const Case& c : cases) {
    // The file changes every round within one process, so a result cached from an earlier call
    // would fail the next case.
    user_dirs(c.file);
    auto expected = [&](const char* p) { return p[0] == '/' ? fs::path(p) : m_root / p; };
    EXPECT_EQ(documents_dir(), expected(c.documents)) << c.file;
    EXPECT_EQ(downloads_dir(), expected(c.downloads)) << c.file;
  }
}

}  // namespace
