// The permission log and evidence files in a scratch application data folder, the migration from the
// legacy folder, and a write that dies part-way.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include "commands/cross_brokerage_permissions.hpp"
#include "commands/permissions_migration.hpp"
#include "listings_fixture.hpp"
#include "support/atomic_file.hpp"
#include "support/random.hpp"
#include "unit/listings/log_capture.hpp"

using namespace tressival;
using namespace tressival::commands;
namespace fs = std::filesystem;

namespace {

// Gives each test its own randomly named root, so runs side by side do not meet. Only `root` is
// created here; `app_data` is left missing on purpose, so that the commands have to create it and
// everything below it.
class PermissionFilesTest : public testing_support::ListingsFixture {
 public:
  PermissionFilesTest() {
    root = fs::temp_directory_path() / ("tressival-permissions-" + support::random_hex(6));
    fs::create_directories(root);
    app_data = root / "app-data";
    app->set_app_data_dir(app_data);
  }
  ~PermissionFilesTest() override {
    // The overload taking an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static void put(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  static std::string get(const fs::path& p) {
    auto r = support::read_file(p);
    // A failed read turns into its error text in angle brackets, so a comparison fails with the
    // reason on show and no failed result is dereferenced.
    return r.ok() ? *r : "<" + r.error() + ">";
  }
  fs::path log_path() const { return app_data / "permissions" / "permissions-log.csv"; }
  fs::path evidence(const std::string& name) const { return app_data / "permissions" / "evidence" / name; }

  fs::path root;
  fs::path app_data;
};

// Carries what a careless rewrite would damage: a comma inside quotes, doubled quotes, an empty
// expires_at field and CRLF line ends. The commands are expected to hand it back byte for byte.
const std::string kLog =
    "id,agent_id,listing_id,listing_brokerage,listing_agent_name,listing_agent_email,status,requested_at,"
    "responded_at,evidence_file,expires_at,notes,draft_subject,draft_body,created_at,updated_at\r\n"
    "p1,a1,L-1,\"Saguaro Realty Group, LLC\",Dana Whitfield,dana@x.example,granted,2026-03-01,2026-03-02,"
    "p1.txt,,\"said \"\"yes\"\"\",Ask,Body,2026-03-01,2026-03-02\r\n";

}  // namespace

TEST_F(PermissionFilesTest, FreshInstallationReadsEmptyAndCreatesTheFolders) {
  // Reading alone is enough to create the folders; no write comes first.
  auto r = call("read_permissions_csv", Json::object());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, "");
  EXPECT_TRUE(fs::is_directory(app_data / "permissions" / "evidence"));
  auto dir = call("get_permissions_dir", Json::object());
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(*dir, (app_data / "permissions").string());
}

TEST_F(PermissionFilesTest, LogRoundTrip) {
  auto w = call("write_permissions_csv", Json{{"content", kLog}});
  ASSERT_TRUE(w.ok()) << w.error();
  EXPECT_EQ(*w, log_path().string());
  EXPECT_EQ(get(log_path()), kLog);
  EXPECT_EQ(*call("read_permissions_csv", Json::object()), kLog);
  // Writing empty content leaves an existing file of no bytes; it does not delete the log. Read
  // back, it gives the same empty string as a missing log.
  ASSERT_TRUE(call("write_permissions_csv", Json{{"content", ""}}).ok());
  EXPECT_TRUE(fs::exists(log_path()));
  EXPECT_EQ(*call("read_permissions_csv", Json::object()), "");
  EXPECT_EQ(
      call("write_permissions_csv", Json::object()).error(),
      "invalid args `content` for command `write_permissions_csv`: command write_permissions_csv missing "
      "required key content");
}

TEST_F(PermissionFilesTest, OnlyAMissingLogReadsAsEmpty) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error_prefix;
  };
  // Each case puts something at the log's path that is there but cannot be read as text. Answering
  // any of them with an empty string would make a damaged log look like a fresh installation.
  std::vector<Case> cases = {
      {"log is a folder", [&] { fs::create_directories(log_path()); }, "Failed to read CSV: "},
      {"log is a link loop",
       [&] {
         fs::create_directories(log_path().parent_path());
         // The link points at itself, so opening it fails for too many links, which is a different
         // error from a file that is not found.
         fs::create_symlink(log_path(), log_path());
       },
       "Failed to read CSV: "},
      {"log is not UTF-8", [&] { put(log_path(), "id\r\n\xFF\xFE\r\n"); }, "Failed to read CSV: "},
  };
  for (auto& c : cases) {
    std::error_code ec;
    // The previous case leaves a folder or a link at the log's path, which would get in the way of
    // the next one.
    fs::remove_all(app_data, ec);
    c.arrange();
    auto r = call("read_permissions_csv", Json::object());
    ASSERT_FALSE(r.ok()) << c.what << ": answered " << r->dump();
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << c.what << ": " << r.error();
  }
}

TEST_F(PermissionFilesTest, EvidenceNamesThroughTheCommands) {
  struct Case {
    const char* what;
    std::string name;
    std::string stored;  // empty: refused
  };
  // Characters outside the safe set are dropped, so "my file (1).txt" is stored as "myfile1.txt".
  // Separators are refused, not dropped. The dots have to be judged after cleaning: ".é." only
  // becomes ".." once the accent is gone. On lengths, 251 + 4 = 255 bytes is the usual limit for
  // one file name on Linux, so a temporary name made by adding a suffix would not fit. "é " takes
  // 3 bytes, so the last case arrives as 257 bytes and fits only as the cleaned 254.
  std::vector<Case> cases = {
      {"spaces and brackets", "my file (1).txt", "myfile1.txt"},
      {"accents", "résumé.pdf", "rsum.pdf"},
      {"traversal", "../permissions-log.csv", ""},
      {"separator", "evidence/x.txt", ""},
      {"becomes ..", ".é.", ""},
      {"becomes .", "é.", ""},
      {"empty", "", ""},
      {"no safe characters", "***", ""},
      {"238 bytes", std::string(234, 'e') + ".eml", std::string(234, 'e') + ".eml"},
      {"the longest name the folder takes", std::string(251, 'e') + ".eml", std::string(251, 'e') + ".eml"},
      {"long once cleaned", "é " + std::string(250, 'e') + ".eml", std::string(250, 'e') + ".eml"},
  };
  for (const auto& c : cases) {
    // The content includes the name as given, so a file stored or read under the wrong case's name
    // would show.
    auto w = call("write_evidence_file", Json{{"filename", c.name}, {"content", "evidence of " + c.name}});
    if (c.stored.empty()) {
      ASSERT_FALSE(w.ok()) << c.what;
      auto again = call("read_evidence_file", Json{{"filename", c.name}});
      ASSERT_FALSE(again.ok()) << c.what;
      // Reading applies the same name rules as writing, down to the wording of the refusal.
      EXPECT_EQ(again.error(), w.error()) << c.what;
      continue;
    }
    ASSERT_TRUE(w.ok()) << c.what << ": " << w.error();
    EXPECT_EQ(*w, evidence(c.stored).string()) << c.what;
    EXPECT_EQ(get(evidence(c.stored)), "evidence of " + c.name) << c.what;
    // Read by the original name, not the stored one: both commands must clean it alike for the
    // file to be found.
    auto r = call("read_evidence_file", Json{{"filename", c.name}});
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(*r, "evidence of " + c.name) << c.what;
  }
  // Nothing escaped the evidence folder, and the folder itself was never replaced by a file.
  EXPECT_FALSE(fs::exists(app_data / "permissions" / "permissions-log.csv"));
  EXPECT_TRUE(fs::is_directory(app_data / "permissions" / "evidence"));

  auto missing = call("read_evidence_file", Json{{"filename", "not here.txt"}});
  ASSERT_FALSE(missing.ok());
  // The message quotes the name as asked for, with its space, and not the cleaned form.
  EXPECT_EQ(missing.error(), "Evidence file not found: not here.txt");

  // All 300 characters are acceptable ones, so the name passes cleaning and it is the file system
  // that refuses the length. The read must then report a failure, not a missing file.
  const std::string long_name(300, 'a');
  auto too_long = call("write_evidence_file", Json{{"filename", long_name}, {"content", "x"}});
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().rfind("Failed to write evidence file: ", 0), 0u) << too_long.error();
  auto read_long = call("read_evidence_file", Json{{"filename", long_name}});
  ASSERT_FALSE(read_long.ok());
  EXPECT_EQ(read_long.error().rfind("Failed to read evidence: ", 0), 0u) << read_long.error();

  // 0xC3 opens a two-byte UTF-8 sequence and nothing follows it, so the file exists but is not
  // valid text.
  put(evidence("bad.txt"), "\xC3");
  EXPECT_EQ(
      call("read_evidence_file", Json{{"filename", "bad.txt"}}).error().rfind("Failed to read evidence: ", 0),
      0u);
}

TEST_F(PermissionFilesTest, NoApplicationDataFolder) {
  app->set_app_data_dir(std::nullopt);
  for (const char* name : {"read_permissions_csv", "get_permissions_dir"}) {
    auto r = call(name, Json::object());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Could not resolve app data directory: ", 0), 0u) << r.error();
  }
  // Called directly with the handle, not through the dispatcher, and expected to fail with the
  // same prefix as the commands.
  auto m = migrate_legacy_permissions(app);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().rfind("Could not resolve app data directory: ", 0), 0u);
}

TEST_F(PermissionFilesTest, FolderThatCannotBeCreated) {
  // A regular file in the folder's place makes creation fail for root as well, which taking away
  // write permission would not.
  put(app_data / "permissions", "a file where the folder should be");
  auto r = call("write_permissions_csv", Json{{"content", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Failed to create permissions directory: ", 0), 0u) << r.error();
}

// A process that dies while writing the log (here: killed by the file-size limit in the middle of the
// write) leaves the previous log whole.
TEST_F(PermissionFilesTest, CrashDuringAWriteKeepsThePreviousLog) {
  ASSERT_TRUE(call("write_permissions_csv", Json{{"content", kLog}}).ok());
  // 1 MiB against a limit of 64 KiB, so the write is cut off after about a sixteenth of the
  // content.
  const std::string bigger(1 << 20, 'z');
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    // The default action set just above is what kills the child. Were the signal ignored, the
    // write would merely return an error and the child would live on to exit with 0. The limit
    // applies to the child alone, so the parent can still write.
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    (void)write_permissions_csv(app, bigger);
    ::_exit(0);  // not reached: the write is cut off by SIGXFSZ
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Without this check a child that finished normally would go unnoticed, and the test would say
  // nothing about crashes.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child was meant to die mid-write";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // Can hold only if the new content is written somewhere else first and takes the log's place
  // once it is complete.
  EXPECT_EQ(get(log_path()), kLog);
  EXPECT_EQ(*call("read_permissions_csv", Json::object()), kLog);
}

// --- migration ---

class MigrationTest : public PermissionFilesTest {
 public:
  // Lies under the scratch root, so the tests never touch a real Documents folder.
  fs::path legacy() const { return root / "Documents" / "Tressival" / "permissions"; }
  // Passing false stands for a system where no legacy folder can be worked out. The result tells
  // whether a copy was made; having nothing to copy is false, not an error.
  Result<bool> migrate(bool with_legacy = true) {
    return copy_legacy_permissions(with_legacy ? std::optional<fs::path>(legacy()) : std::nullopt, app_data);
  }
};

TEST_F(MigrationTest, EdgeCases) {
  struct Case {
    const char* what;
    std::function<void(MigrationTest&)> arrange;
    bool legacy_resolvable;
    bool copied;
    // When empty, the evidence checks are passed over, including the one for sub-folders.
    std::vector<std::pair<std::string, std::string>> evidence_after;  // name, content
    // No value means that the new log must not exist afterwards.
    std::optional<std::string> log_after;
  };
  // The two logs decide everything: a log in the new place stops the copy, and so does the lack of
  // a legacy one, whatever evidence lies beside it. A legacy log with no evidence folder still
  // counts as a full copy.
  std::vector<Case> cases = {
      {"new log present: nothing copied",
       [](MigrationTest& t) {
         put(t.log_path(), "new");
         put(t.legacy() / "permissions-log.csv", "old");
         put(t.legacy() / "evidence" / "a.txt", "A");
       },
       true,
       false,
       {},
       "new"},
      {"legacy evidence without a legacy log",
       [](MigrationTest& t) { put(t.legacy() / "evidence" / "a.txt", "A"); },
       true,
       false,
       {},
       std::nullopt},
      {"legacy log without evidence folder",
       [](MigrationTest& t) { put(t.legacy() / "permissions-log.csv", "old"); },
       true,
       true,
       {},
       "old"},
      {"existing evidence file is kept, others copied, sub-folders skipped",
       [](MigrationTest& t) {
         put(t.legacy() / "permissions-log.csv", "old");
         put(t.legacy() / "evidence" / "a.txt", "legacy A");
         put(t.legacy() / "evidence" / "b.txt", "legacy B");
         put(t.legacy() / "evidence" / "sub" / "c.txt", "C");
         // Already in the new folder under the same name as a legacy file; the user's own "mine"
         // has to win over "legacy A".
         put(t.evidence("a.txt"), "mine");
       },
       true,
       true,
       {{"a.txt", "mine"}, {"b.txt", "legacy B"}},
       "old"},
      {"no Documents folder",
       [](MigrationTest& t) { put(t.legacy() / "permissions-log.csv", "old"); },
       false,
       false,
       {},
       std::nullopt},
  };
  for (auto& c : cases) {
    std::error_code ec;
    // Clears the legacy and the new folder together, since both lie under `root`.
    fs::remove_all(root, ec);
    c.arrange(*this);
    testing_support::LogCapture quiet;
    auto r = migrate(c.legacy_resolvable);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(*r, c.copied) << c.what;
    for (const auto& [name, content] : c.evidence_after) EXPECT_EQ(get(evidence(name)), content) << c.what;
    if (!c.evidence_after.empty()) {
      EXPECT_FALSE(fs::exists(evidence("sub"))) << c.what;
    }
    if (c.log_after) {
      EXPECT_EQ(get(log_path()), *c.log_after) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(log_path())) << c.what;
    }
    // The legacy files are only read.
    if (fs::exists(legacy() / "permissions-log.csv")) {
      EXPECT_EQ(get(legacy() / "permissions-log.csv"), "old");
    }
  }
}

TEST_F(MigrationTest, SecondStartFindsTheNewLog) {
  put(legacy() / "permissions-log.csv", "old");
  put(legacy() / "evidence" / "a.txt", "A");
  ASSERT_EQ(*migrate(), true);
  // Added after the first copy. The log in its new place marks the migration as done, so the
  // second run returns false and does not pick up late evidence.
  put(legacy() / "evidence" / "late.txt", "L");
  ASSERT_EQ(*migrate(), false);
  EXPECT_FALSE(fs::exists(evidence("late.txt")));
  EXPECT_EQ(get(evidence("a.txt")), "A");
}

// Writes with the file-size limit lowered, as a full disk would refuse them: the small log fits, a large
// evidence file does not.
template <class Fn>
auto with_file_size_limit(rlim_t bytes, Fn fn) {
  // With the signal ignored, a write past the limit fails with an error the code can handle; by
  // default it would kill the test process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered. The hard one stays as it was, because an unprivileged process
  // could not raise it again afterwards.
  small.rlim_cur = bytes;
  ::setrlimit(RLIMIT_FSIZE, &small);
  // The result is held until the limit and then the handler are back, so the checks that follow
  // run under normal conditions.
  auto r = fn();
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  return r;
}

// An evidence file that cannot be copied is logged and passed over; the others and the log are copied,
// so the next start finds the log in its new place.
TEST_F(MigrationTest, EvidenceThatCannotBeCopiedDoesNotHoldTheLogBack) {
  struct Case {
    const char* what;
    std::function<void(MigrationTest&)> arrange;  // puts the one bad file, "bad.eml"
    // Runs the migration under an 8 KiB limit: the 64 KiB bad.eml breaks it, while the one-byte
    // evidence files and the three-byte log fit.
    bool disk_full;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"too large for the disk",
       [](MigrationTest& t) { put(t.legacy() / "evidence" / "bad.eml", std::string(64 * 1024, 'b')); }, true,
       "File too large (os error 27)"},
      {"cannot be read",
       [](MigrationTest& t) {
         // Read at offset 0 fails with EIO, for root too.
         fs::create_symlink("/proc/self/mem", t.legacy() / "evidence" / "bad.eml");
       },
       false, "Input/output error (os error 5)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(root, ec);
    put(legacy() / "permissions-log.csv", "old");
    put(legacy() / "evidence" / "a.txt", "A");
    // By name, bad.eml falls between a.txt and z.txt, so a copy that walked the names in order and
    // stopped at the first failure would lose this one.
    put(legacy() / "evidence" / "z.txt", "Z");
    c.arrange(*this);

    testing_support::LogCapture log;
    auto first = c.disk_full ? with_file_size_limit(8 * 1024, [&] { return migrate(); }) : migrate();
    ASSERT_TRUE(first.ok()) << first.error();
    // Still counts as copied, although one evidence file was left behind.
    EXPECT_TRUE(*first);
    EXPECT_EQ(get(log_path()), "old");
    EXPECT_EQ(get(evidence("a.txt")), "A");
    EXPECT_EQ(get(evidence("z.txt")), "Z");
    EXPECT_NE(log.text().find(
                  "warning [permissions-migration] Failed to copy evidence file bad.eml: " + c.reason + "\n"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("[permissions-migration] Done."), std::string::npos) << log.text();
    // Nothing half-written is left beside the copies.
    std::vector<std::string> names;
    // An empty name gives the evidence folder itself. The full listing is compared, so a partial
    // bad.eml or a leftover temporary file would fail the test; it is sorted because directory
    // order is not specified.
    for (const auto& e : fs::directory_iterator(evidence(""))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "z.txt"}));

    auto second = migrate();
    ASSERT_TRUE(second.ok()) << second.error();
    // The log is in its new place by now, so the file that failed is not tried again on the next
    // start.
    EXPECT_FALSE(*second);
  }
}

TEST_F(MigrationTest, LogLines) {
  const std::string l = legacy().string(), n = (app_data / "permissions").string();
  const std::string legacy_log = (legacy() / "permissions-log.csv").string();
  put(legacy_log, "old");
  struct Case {
    const char* what;
    std::function<Result<bool>()> run;
    std::vector<std::string> lines;
  };
  // The cases build on one another and must run in this order: the first copies the log, the
  // second finds it there, the third deletes it and offers no legacy folder, and the fourth
  // deletes the legacy log as well.
  std::vector<Case> cases = {
      {"copy",
       [&] { return migrate(); },
       {"info [permissions-migration] Copying legacy data from " + l + " → " + n,
        "info [permissions-migration] Done. Legacy copy preserved at " + l + " as 30-day backup."}},
      {"already migrated",
       [&] { return migrate(); },
       {"debug [permissions-migration] New path already has CSV at " + log_path().string() + "; skipping"}},
      {"no legacy folder",
       [&] {
         // With the new log gone, the missing legacy folder is the only reason left to skip.
         fs::remove(log_path());
         return migrate(false);
       },
       {"debug [permissions-migration] No legacy dir resolvable; skipping"}},
      {"no legacy log",
       [&] {
         // The new log is still absent from the case before, so the migration gets as far as
         // looking for the legacy one.
         fs::remove(legacy_log);
         return migrate();
       },
       {"debug [permissions-migration] Legacy CSV not found at " + legacy_log + "; skipping"}},
  };
  for (auto& c : cases) {
    // A fresh capture for each case, so a line logged by an earlier case cannot satisfy a later
    // one.
    testing_support::LogCapture log;
    ASSERT_TRUE(c.run().ok()) << c.what;
    // Each line is searched for with its newline, so extra text at its end would not match.
    for (const auto& line : c.lines)
      EXPECT_NE(log.text().find(line + "\n"), std::string::npos) << c.what << "\n" << log.text();
  }
}
