/*
 * Covers the list of extension ids the user has allowed, both as JSON text and as a
 * TrustedExtensions object backed by a file. An id moves from Unknown to Trusted through allow, or
 * to Denied through deny or remove. Trust is written to the file and outlives the object, whereas
 * the tests treat a denial as lasting for the run. begin_asking guards the question put to the
 * user, and an open question blocks others until allow or deny answers it.
 */
#include "extension_bridge/trusted_extensions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/atomic_file.hpp"

namespace tressival::extension_bridge {
namespace {

namespace fs = std::filesystem;

// Each is 32 lower-case letters, a form the parser keeps; a short id such as "x" is dropped.
const std::string kA(32, 'a');
const std::string kB(32, 'b');
const std::string kC(32, 'c');

class TrustedFile : public ::testing::Test {
 protected:
  // The process id and test name make the directory distinct, so tests running in parallel
  // processes do not share a file. Clearing it first removes what a crashed run with the same id
  // may have left.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("trusted-ext-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    file = dir / kTrustedExtensionsFile;
  }
  void TearDown() override { fs::remove_all(dir); }

  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // next call loads it.
  void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  std::string read() { return *support::read_file(file); }

  fs::path dir;
  fs::path file;
};

// Bad entries and bad documents are treated differently. An entry without a well-formed id is
// skipped and its neighbours are kept, but a document that is not an object with an extensions
// list is an error, as is an empty file.
TEST(ParseTrustedExtensions, KeepsWellFormedIdsOnceAndRefusesOtherShapes) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::vector<std::string>> ids;  // none: an error
  };
  const std::vector<Case> cases = {
      {"empty list", R"({"extensions":[]})", std::vector<std::string>{}},
      {"two", R"({"extensions":[{"id":")" + kA + R"(","allowedAt":"t"},{"id":")" + kB + R"("}]})",
       std::vector<std::string>{kA, kB}},
      {"a repeat counts once", R"({"extensions":[{"id":")" + kA + R"("},{"id":")" + kA + R"("}]})",
       std::vector<std::string>{kA}},
      {"ids not of the browser's form are dropped",
       R"({"extensions":[{"id":"x"},{"id":5},{},"text",{"id":")" + kC + R"("}]})",
       std::vector<std::string>{kC}},
      {"not JSON", "{", std::nullopt},
      {"not an object", "[]", std::nullopt},
      {"no list", R"({"extensions":{}})", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_trusted_extensions(c.text);
    ASSERT_EQ(parsed.ok(), c.ids.has_value()) << c.name;
    // A refused text has no list to look at, and the line above has already checked that refusal
    // was expected.
    if (!parsed) continue;
    std::vector<std::string> ids;
    for (const auto& e : *parsed) ids.push_back(e.id);
    EXPECT_EQ(ids, *c.ids) << c.name;
  }
}

TEST(ParseTrustedExtensions, WhatIsWrittenReadsBackTheSame) {
  // The second entry has no version, so the round trip must bring back an absent value and not an
  // empty text.
  const std::vector<TrustedExtension> list = {{kA, "1.2.0", "2026-01-02T03:04:05.000Z"},
                                              {kB, std::nullopt, "2026-01-03T00:00:00.000Z"}};
  auto back = parse_trusted_extensions(trusted_extensions_text(list));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, list);
}

// The inner block destroys the first object before the second loads, so the trust seen later can
// have come only from the file.
TEST_F(TrustedFile, AllowWritesTheFileForTheAgentAloneAndALaterStartTrustsTheId) {
  {
    TrustedExtensions trusted(file);
    ASSERT_TRUE(trusted.load());
    EXPECT_EQ(trusted.pairing(kA), Pairing::Unknown);
    ASSERT_TRUE(trusted.allow(kA, "2026-01-02T03:04:05.000Z"));
    EXPECT_EQ(trusted.pairing(kA), Pairing::Trusted);
  }
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  TrustedExtensions later(file);
  ASSERT_TRUE(later.load());
  EXPECT_EQ(later.pairing(kA), Pairing::Trusted);
  EXPECT_EQ(later.pairing(kB), Pairing::Unknown);
}

// load reports the failure, names the copy it set aside and leaves the list empty. The copy holds
// the original bytes, so the user's old list can still be recovered after allow writes a new file.
TEST_F(TrustedFile, AnUnreadableFileTrustsNobodyAndIsKeptAside) {
  write("{ not json");
  TrustedExtensions trusted(file);
  auto loaded = trusted.load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find(".unreadable"), std::string::npos) << loaded.error();
  EXPECT_TRUE(trusted.list().empty());
  EXPECT_EQ(*support::read_file(dir / (std::string(kTrustedExtensionsFile) + ".unreadable")), "{ not json");
  // The next answer starts a new list rather than writing over the old one.
  ASSERT_TRUE(trusted.allow(kA, "t"));
  EXPECT_EQ(parse_trusted_extensions(read())->size(), 1u);
}

// A first start is not an error, and loading alone does not create the file.
TEST_F(TrustedFile, AMissingFileIsAnEmptyList) {
  TrustedExtensions trusted(file);
  EXPECT_TRUE(trusted.load());
  EXPECT_TRUE(trusted.list().empty());
  EXPECT_FALSE(fs::exists(file));
}

// Uses an object without a path, so the states are followed in memory. The question about kA
// blocks kB until deny closes it; allow on kB then frees the way for kC. Answered ids stay closed,
// whichever way the answer went.
TEST(TrustedExtensions, EachIdIsAskedAboutOnceAndOneQuestionAtATime) {
  TrustedExtensions trusted;
  EXPECT_TRUE(trusted.begin_asking(kA));
  EXPECT_FALSE(trusted.begin_asking(kA)) << "asked already";
  EXPECT_FALSE(trusted.begin_asking(kB)) << "another question is open";
  trusted.deny(kA);
  EXPECT_EQ(trusted.pairing(kA), Pairing::Denied);
  EXPECT_FALSE(trusted.begin_asking(kA)) << "refused for the run";
  EXPECT_TRUE(trusted.begin_asking(kB));
  ASSERT_TRUE(trusted.allow(kB, "t"));
  EXPECT_EQ(trusted.pairing(kB), Pairing::Trusted);
  EXPECT_FALSE(trusted.begin_asking(kB)) << "trusted already";
  EXPECT_TRUE(trusted.begin_asking(kC)) << "the question was answered";
}

TEST_F(TrustedFile, RemovingKeepsTheIdOutForTheRunAndOffTheFile) {
  TrustedExtensions trusted(file);
  ASSERT_TRUE(trusted.allow(kA, "t"));
  ASSERT_TRUE(trusted.allow(kB, "t"));
  // The result has two layers: whether the call succeeded, and whether the id was on the list. The
  // second removal therefore succeeds with false.
  auto removed = trusted.remove(kA);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  // Denied rather than Unknown, because an Unknown id could be asked about again as soon as it
  // reconnects.
  EXPECT_EQ(trusted.pairing(kA), Pairing::Denied);
  EXPECT_FALSE(trusted.begin_asking(kA));
  auto again = trusted.remove(kA);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  auto on_file = parse_trusted_extensions(read());
  ASSERT_TRUE(on_file);
  ASSERT_EQ(on_file->size(), 1u);
  EXPECT_EQ((*on_file)[0].id, kB);
}

// A version may arrive before the user has answered, so it is remembered and joins the entry when
// allow creates it. For an id already trusted, a new version reaches the file at once. For kC,
// which was never allowed, it can be looked up but adds no entry to the list.
TEST_F(TrustedFile, TheReportedVersionIsKeptWithATrustedId) {
  TrustedExtensions trusted(file);
  trusted.note_version(kA, "0.9.0");
  ASSERT_TRUE(trusted.allow(kA, "t"));
  EXPECT_EQ(trusted.list()[0].version, "0.9.0");
  trusted.note_version(kA, "1.0.0");
  EXPECT_EQ((*parse_trusted_extensions(read()))[0].version, "1.0.0");
  trusted.note_version(kC, "2.0.0");
  EXPECT_EQ(trusted.version_of(kC), "2.0.0");
  EXPECT_EQ(trusted.list().size(), 1u);
}

}  // namespace
}  // namespace tressival::extension_bridge
