// The directory, switch-gated and picker commands through the dispatcher.

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/agent_contacts_index.hpp"
#include "listings_fixture.hpp"
#include "support/record.hpp"

#if __has_include("deskshell/services.hpp")
#include "deskshell/services.hpp"
// The picker test needs the desktop shell's dialog interface, so it is compiled in where that
// header can be found. Without it the other tests here still build and run.
#define TRESSIVAL_TEST_DIALOGS 1
#endif

using namespace tressival;
using namespace tressival::commands;

namespace {

// An empty subclass: it gives these tests a suite name of their own, while `call` and `app` stay
// those of the shared fixture.
class SyncCommandsTest : public testing_support::ListingsFixture {};

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value means the variable is absent for the scope, which is not the same as being set to
  // an empty text. The destructor undoes either choice.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied into a string before anything changes, because the pointer from
    // getenv may no longer be valid after setenv or unsetenv.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Puts back what the constructor found. A variable that did not exist before is removed again
  // rather than left behind empty.
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }

 private:
  // The pointer is kept, not the text, so the name must outlive this object. The string literals
  // used in this test do.
  const char* m_name;
  // Empty when the variable did not exist, as opposed to holding an empty string when it existed
  // without a value.
  std::optional<std::string> m_old;
};

}  // namespace

// The expected answers come from an index built here over the same embedded table, so the test
// holds whether or not that table has entries for the names it asks about.
TEST_F(SyncCommandsTest, DirectoryCommandsAnswerFromTheBuiltInTable) {
  // Whatever table the build carries, the commands answer what its index says.
  auto expected = AgentContactsIndex::build(embedded_agent_table());
  auto stats = call("get_listing_agent_contacts_stats", Json::object());
  ASSERT_TRUE(stats.ok());
  EXPECT_EQ(*stats, records::encode(expected.stats()));

  // An empty list of queries is a valid request: it succeeds with an empty array instead of
  // failing to decode.
  auto empty = call("lookup_listing_agent_contacts", Json{{"queries", Json::array()}});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, OrderedJson::array());

  // Two shapes of query are accepted: an object with named fields, and a bare array whose items
  // are taken in field order, name first and brokerage second. The first query has an empty name
  // and must come back as no match.
  Json queries = Json::array(
      {Json{{"normalized_name", ""}, {"normalized_brokerage", "x"}},
       Json{{"normalized_name", "dana whitfield"}, {"normalized_brokerage", "saguaro realty group, llc"}},
       Json::array({"jordan lee", "sonoran keys realty"})});
  auto answers = call("lookup_listing_agent_contacts", Json{{"queries", queries}});
  ASSERT_TRUE(answers.ok()) << answers.error();
  ASSERT_EQ(answers->size(), 3u);
  // The text is compared, not the value, so the order of the keys and the explicit null for
  // `contact` are checked too. Answers stand at the same positions as their queries.
  EXPECT_EQ((*answers)[0].dump(), R"({"status":"no_match","contact":null})");
  EXPECT_EQ((*answers)[1],
            records::encode(expected.resolve({"dana whitfield", "saguaro realty group, llc"})));
  EXPECT_EQ((*answers)[2], records::encode(expected.resolve({"jordan lee", "sonoran keys realty"})));

  // In turn: a missing brokerage, a number where a text belongs, and a single object where the
  // list belongs. One bad query makes the call fail as a whole.
  for (const char* bad : {R"({"queries":[{"normalized_name":"a"}]})",
                          R"({"queries":[{"normalized_name":"a","normalized_brokerage":3}]})",
                          R"({"queries":{"normalized_name":"a","normalized_brokerage":"b"}})"}) {
    auto r = call("lookup_listing_agent_contacts", Json::parse(bad));
    ASSERT_FALSE(r.ok()) << bad;
    // rfind with position 0 can match at the very start and nowhere else, so this is a starts-with
    // check. The decoder's own wording after the prefix is left open.
    EXPECT_EQ(r.error().rfind("invalid args `queries` for command `lookup_listing_agent_contacts`: ", 0), 0u)
        << r.error();
  }
}

TEST_F(SyncCommandsTest, GatedCommandsAnswerTheirSwitchText) {
  // The texts ending in "on" are errors as well: with the switch on, the commands still fail,
  // because this build carries no native path. What changes with the switch is the reason given.
  const std::string phase2_on =
      "Phase 2 Native path not compiled into this build (Plinth feature `phase2-native` is off)";
  const std::string phase2_off =
      "Phase 2 Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)";
  const std::string market_on =
      "marketplaces Native path not compiled into this build (Plinth feature `phase2-native` is off)";
  const std::string market_off =
      "marketplaces Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)";
  const std::string image_on =
      "image-processing Native path is not compiled into this build (Plinth feature "
      "`image-processing-native` is "
      "off)";
  const std::string image_off =
      "image-processing Native path is compiled but the runtime flag `image_processing.use_native` is off — "
      "sidecar path remains authoritative";
  // One call with the two switches it runs under. A null `phase2` or `image` means that variable
  // is unset for the row, and `error` is compared in full.
  struct Case {
    const char* command;
    const char* args;
    const char* phase2;
    const char* image;
    std::string error;
  };
  // The two switches read their values differently. PHASE2_NATIVE ignores case and outer blanks,
  // so " Yes " and "TRUE" are on, while "2" and "enabled" are not. The image switch is stricter:
  // "TRUE" and "on" count, "True" and " 1" do not. The rows also show that `path`, `filePath` and
  // `file_path` name one field, so giving two of them is a duplicate, and that 4294967296, one
  // past the largest u32, is refused.
  std::vector<Case> cases = {
      {"fingerprint_photo_v2", R"({"params":{"path":"/p.jpg"}})", " Yes ", nullptr, phase2_on},
      {"fingerprint_photo_v2", R"({"params":{"filePath":"/p.jpg"}})", "2", nullptr, phase2_off},
      {"fingerprint_photo_v2", R"({"params":{"file_path":"/p.jpg"}})", nullptr, nullptr, phase2_off},
      {"list_marketplaces_v2", "{}", "TRUE", nullptr, market_on},
      {"list_marketplaces_v2", "{}", "enabled", nullptr, market_off},
      {"process_photo_v2", R"({"params":{"path":"/p.jpg","photo_index":null}})", nullptr, "TRUE", image_on},
      {"process_photo_v2", R"({"params":{"path":"/p.jpg"}})", nullptr, "True", image_off},
      {"generate_variants_v2", R"({"params":{"source_path":"/p.jpg","count":3}})", nullptr, "on", image_on},
      {"generate_variants_v2", R"({"params":{"source_path":"/p.jpg","count":3}})", nullptr, " 1", image_off},
      // Decoding comes first, whatever the switch says.
      {"fingerprint_photo_v2", R"({"params":{}})", "1", nullptr,
       "invalid args `params` for command `fingerprint_photo_v2`: missing field `file_path`"},
      {"fingerprint_photo_v2", R"({"params":{"path":"/a","filePath":"/b"}})", "1", nullptr,
       "invalid args `params` for command `fingerprint_photo_v2`: duplicate field `file_path`"},
      {"generate_variants_v2", R"({"params":{"source_path":"/p.jpg","count":4294967296}})", nullptr, "1",
       "invalid args `params` for command `generate_variants_v2`: invalid value: integer `4294967296`, "
       "expected u32"},
  };
  for (const auto& c : cases) {
    // Both variables are set or cleared on each pass, nulls included, so neither the outer
    // environment nor the row before can decide the result. The guards restore them when the pass
    // ends.
    ScopedEnv p("PHASE2_NATIVE", c.phase2);
    ScopedEnv i("IMAGE_PROCESSING_USE_NATIVE", c.image);
    auto r = call(c.command, Json::parse(c.args));
    ASSERT_FALSE(r.ok()) << c.command << " " << c.args;
    EXPECT_EQ(r.error(), c.error) << c.command << " " << c.args;
  }
}

// With no dialog service provided, a picker succeeds with null, the same answer as for a user who
// closes the dialog, so callers have one case to handle and no error.
TEST_F(SyncCommandsTest, PickersWithoutADialogServiceAnswerLikeACancel) {
  for (const char* name : {"select_photos_folder", "select_video_file"}) {
    auto r = call(name, Json::object());
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    EXPECT_TRUE(r->is_null()) << name;
  }
}

#ifdef TRESSIVAL_TEST_DIALOGS
namespace {

// Answers each picker at once with the scripted path, and remembers how it was asked.
class ScriptedDialogs : public deskshell::Dialogs {
 public:
  // What the next picker reports; an empty value plays a user who cancels.
  std::optional<std::filesystem::path> answer;
  // When set, `done` is destroyed uncalled as the pick method returns, which is how a dialog that
  // vanishes looks to the waiting command.
  bool drop_callback = false;
  std::string title;
  std::optional<FileFilter> filter;

  // The title is stored before `done` runs, because the command may answer as soon as the callback
  // fires and the test reads the title right after that.
  void pick_folder(std::string t, std::function<void(std::optional<std::filesystem::path>)> done) override {
    title = std::move(t);
    if (!drop_callback) done(answer);
  }
  void pick_file(std::string t, std::optional<FileFilter> f,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    title = std::move(t);
    filter = std::move(f);
    if (!drop_callback) done(answer);
  }
  // No test here asks for a confirmation; a request for one would be declined at once.
  void confirm(std::string, std::string, std::function<void(bool)> done) override { done(false); }
};

}  // namespace

TEST_F(SyncCommandsTest, PickersAskTheDialogService) {
  // The test keeps its own reference to the service, so it can change the script between calls and
  // read back what the command asked for.
  auto dialogs = std::make_shared<ScriptedDialogs>();
  app->provide<deskshell::Dialogs>(dialogs);

  dialogs->answer = std::filesystem::path("/home/agent/Photos/4821 Palo Verde");
  auto folder = call("select_photos_folder", Json::object());
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(*folder, "/home/agent/Photos/4821 Palo Verde");
  EXPECT_EQ(dialogs->title, "Select Photos Folder");

  dialogs->answer = std::filesystem::path("/home/agent/tour.mp4");
  auto video = call("select_video_file", Json::object());
  ASSERT_TRUE(video.ok());
  EXPECT_EQ(*video, "/home/agent/tour.mp4");
  EXPECT_EQ(dialogs->title, "Select Video File");
  ASSERT_TRUE(dialogs->filter.has_value());
  EXPECT_EQ(dialogs->filter->name, "Video");
  // The comparison covers the order of the extensions as well as their presence.
  EXPECT_EQ(dialogs->filter->extensions, (std::vector<std::string>{"mp4", "mov", "avi", "webm"}));

  // From here on both pickers are cancelled through the real service path, and the result must be
  // the same null as without a service.
  dialogs->answer = std::nullopt;
  EXPECT_TRUE(call("select_video_file", Json::object())->is_null());
  EXPECT_TRUE(call("select_photos_folder", Json::object())->is_null());

  // A dialog that goes away without answering counts as cancelled rather than leaving the call waiting.
  dialogs->drop_callback = true;
  EXPECT_TRUE(call("select_photos_folder", Json::object())->is_null());
}
#endif
