// Posting end to end: tressival-invoke runs the command with its own bridge, the scripted extension finds
// it through the configuration file, posts, and the answer comes back on the tool's stdout.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "integration/extension_bridge/bridge_fixture.hpp"

// POSIX leaves this for the program to declare. It is handed to posix_spawn below, so the tool
// inherits the variables this process has at that moment, including the XDG_DATA_HOME set just
// before the spawn.
extern char** environ;

namespace tressival::testing {
namespace {

// A file that cannot be opened reads as an empty string, so callers can quote the tool's stderr in
// a failure message without checking that it exists.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the child's pid, or -1 when the spawn fails. The caller then has to pass the pid to
// wait_exit, both to reap the child and to know that its output files are complete.
pid_t spawn_invoke(const std::vector<std::string>& args, const fs::path& out, const fs::path& errs) {
  const std::string program = std::string(TRESSIVAL_BINARY_DIR) + "/bin/tressival-invoke";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  // The loop binds by reference because argv keeps raw pointers into the strings; a copied loop
  // variable would leave them dangling. posix_spawn asks for non-const pointers but leaves the
  // text alone, hence the cast.
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Stdout and stderr go to separate files, so stdout can be parsed whole as one JSON answer while
  // logs and events stay apart. With files rather than pipes, nobody has to drain the output while
  // the tool runs.
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, errs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, with 0 for success.
  int rc = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  return rc == 0 ? pid : -1;
}

// Blocks until the child ends. Death by a signal gives -1, which cannot be mistaken for an exit
// code of 0 or 1.
int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Stderr mixes log text with one-line JSON events, so lines that do not parse or are not objects
// are skipped; the object check comes first because value() throws on other types. For example,
// {"event":"posting-progress","payload":{"step":"publish"}} yields {"step":"publish"}.
std::vector<Json> event_lines(const std::string& errs, const std::string& event) {
  std::vector<Json> out;
  std::istringstream in(errs);
  std::string line;
  while (std::getline(in, line)) {
    auto j = support::parse_json(line);
    if (j && j->is_object() && j->value("event", "") == event) out.push_back((*j)["payload"]);
  }
  return out;
}

// The bridge under test lives in the child process here, so the test and the tool meet only
// through the files under root, the environment and the extension's connection.
class InvokePost : public BridgeFixture {
 protected:
  // Starts the tool and connects a working extension to its bridge once it has written its config.
  std::unique_ptr<fakes::FakeExtension> start_with_extension(
      const Json& args, pid_t& pid, const std::function<void(fakes::FakeExtension&)>& prepare = {}) {
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // This file and the variable above must be in place before the spawn, because the child takes
    // its copy of the environment when it starts.
    write_trusted_file(root / "data" / "com.tressival.desktop", {std::string(fakes::kFakeExtensionId)});
    // Port 0 lets the system choose a free port, which is why the test must learn the real one
    // from the config file. The JSON arguments travel as one argv element, so they need no shell
    // quoting.
    pid = spawn_invoke({"--bridge=60", "--bridge-ports=0", "post_one_listing_via_extension", args.dump()},
                       root / "out", root / "err");
    EXPECT_GT(pid, 0);
    const fs::path config = root / "home" / ".tressival-chrome-profile" / "extension-config.json";
    std::optional<std::pair<std::uint16_t, std::string>> found;
    // The tool writes the file in its own time, so this polls: up to 1000 tries with 10 ms between
    // them, about ten seconds in all, stopping at the first readable config.
    for (int i = 0; i < 1000 && !found; ++i) {
      if (auto c = fakes::FakeExtension::read_config_file(config))
        found = *c;
      else
        std::this_thread::sleep_for(10ms);
    }
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // here, null is returned, and the tests assert on the pointer.
    EXPECT_TRUE(found) << read(root / "err");
    if (!found) return nullptr;
    fakes::FakeExtension::Options o;
    o.canned_by_default = true;
    auto ext = std::make_unique<fakes::FakeExtension>(o);
    // Scripts are installed before connecting; otherwise the tool could send its request first and
    // get the canned success.
    if (prepare) prepare(*ext);
    auto connected = ext->connect_and_authenticate(found->first, found->second);
    EXPECT_TRUE(connected) << connected.error();
    return ext;
  }
};

TEST_F(InvokePost, APostGoesThroughTheRealBridgeAndComesBack) {
  const Json listing = Json::parse(R"({
    "id": "L-2040", "mls_number": "6612345", "address": "88 Saguaro Rd", "city": "Mesa", "state": "AZ",
    "list_price": 515000, "bedrooms": 4, "bathrooms": 2.5,
    "photo_urls": ["https://cdn.example/a.jpg", 17, "https://cdn.example/b.jpg", "https://cdn.example/c.jpg"]
  })");
  const Json params{{"access_token", "tok-e2e"},
                    {"user_id", "agent-7"},
                    {"listing", listing},
                    {"ai_settings", {{"mode", "server"}, {"tone", "warm"}}},
                    {"compliance_settings", {{"footer", "Equal Housing Opportunity"}}},
                    {"field_visibility", nullptr},
                    {"custom_footer", "kept in the page"},
                    {"short_code_map", {{"a", "b"}}}};
  pid_t pid = -1;
  auto ext = start_with_extension(Json{{"params", params}}, pid);
  ASSERT_TRUE(ext);
  // Waiting comes first, since the frames and both output files are final only once the tool has
  // exited.
  ASSERT_EQ(wait_exit(pid), 0) << read(root / "err");

  // What the extension received, member by member.
  auto sent = ext->frames_with_action("postViaComposer");
  ASSERT_EQ(sent.size(), 1u);
  const Json& frame = sent[0];
  // The count catches a member that should not be there even if no line below names it.
  EXPECT_EQ(frame.size(), 9u) << frame.dump();
  EXPECT_EQ(frame["action"], "postViaComposer");
  EXPECT_TRUE(frame["requestId"].is_string());
  EXPECT_EQ(frame["requestId"].get<std::string>().size(), 36u);
  EXPECT_EQ(frame["access_token"], "tok-e2e");
  EXPECT_EQ(frame["user_id"], "agent-7");
  EXPECT_EQ(frame["listing"], listing);
  // The number 17 in the listing's photo_urls is dropped from this separate list, while the
  // listing itself travels unchanged, 17 included.
  EXPECT_EQ(frame["photo_urls"], Json::array({"https://cdn.example/a.jpg", "https://cdn.example/b.jpg",
                                              "https://cdn.example/c.jpg"}));
  EXPECT_EQ(frame["ai_settings"], (Json{{"mode", "server"}, {"tone", "warm"}}));
  EXPECT_EQ(frame["compliance_settings"], (Json{{"footer", "Equal Housing Opportunity"}}));
  EXPECT_TRUE(frame["field_visibility"].is_null());
  EXPECT_FALSE(frame.contains("custom_footer"));
  EXPECT_FALSE(frame.contains("short_code_map"));
  // Written with its members in byte order of their keys.
  std::vector<std::string> keys;
  for (auto it = frame.begin(); it != frame.end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  // The tool's answer: the PostedListing, fields in their order.
  const std::string out = read(root / "out");
  auto answer = support::parse_json(out);
  ASSERT_TRUE(answer) << out;
  const Json reply = fakes::canned_reply_fields(frame);
  // Positions in the raw text pin the field order, which the lookups by key further down cannot
  // show.
  EXPECT_EQ(out.find("{\"listing_id\":"), 0u) << out;
  EXPECT_LT(out.find("\"facebook_post_url\""), out.find("\"photo_ids\""));
  EXPECT_LT(out.find("\"photo_ids\""), out.find("\"posted_at_ms\""));
  EXPECT_EQ((*answer)["listing_id"], reply["listing_id"]);
  EXPECT_EQ((*answer)["facebook_post_url"], reply["facebook_post_url"]);
  // One id for each address that was sent: four entries minus the non-text one leaves three.
  EXPECT_EQ((*answer)["photo_ids"], Json::array({"photo-1", "photo-2", "photo-3"}));
  EXPECT_TRUE((*answer)["posted_at_ms"].is_number_integer());

  const std::string errs = read(root / "err");
  auto progress = event_lines(errs, "posting-progress");
  ASSERT_EQ(progress.size(), 1u) << errs;
  EXPECT_EQ(progress[0]["step"], "publish");
  EXPECT_NE(errs.find("postViaComposer response: {"), std::string::npos) << errs;
  EXPECT_NE(errs.find("\"success\":true"), std::string::npos) << errs;
  // The reply is logged to stderr, but the access token must not appear anywhere in it.
  EXPECT_EQ(errs.find("tok-e2e"), std::string::npos) << errs;
}

// The extension drops out instead of answering, so the outcome is unknown. The tool must exit with
// 1 and say the post is unverified rather than call it failed or done.
TEST_F(InvokePost, AnUnverifiedPostIsReportedAsSuch) {
  const Json params{{"access_token", "t"}, {"user_id", "u"}, {"listing", {{"id", "L-1"}}}};
  pid_t pid = -1;
  auto ext = start_with_extension(Json{{"params", params}}, pid, [](fakes::FakeExtension& e) {
    e.script("postViaComposer", fakes::ReplyScript::lost_contact());
  });
  ASSERT_TRUE(ext);
  EXPECT_EQ(wait_exit(pid), 1);
  const std::string errs = read(root / "err");
  EXPECT_NE(errs.find("composer_post_unverified: We lost contact with Facebook while finishing this."),
            std::string::npos)
      << errs;
}

}  // namespace
}  // namespace tressival::testing
