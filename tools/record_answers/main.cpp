// Records the program's own answers to the commands the page calls: each case runs through
// tressival-invoke against tressival-fake-services (and, for the extension's commands, a scripted
// extension on the tool's bridge), and the answers of each command go to FIXTURES/<command>.json with
// the shape they share. Without --write it compares the shapes and error texts with the committed
// files and fails on any difference, so that the page's fakes cannot drift from the program unseen.
//
//   tressival-record-answers [--write] FIXTURES

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "answer_shape.hpp"
#include "integration/fakes/fake_extension.hpp"
#include "integration/fakes/seed_data.hpp"
#include "support/json.hpp"

// POSIX leaves this declaration to the program. spawn passes it on, so a child sees the variables
// that main had set by the moment it was started.
extern char** environ;

using namespace tressival;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fakes::FakeExtension;
using fakes::ReplyScript;

namespace {

// A file that cannot be opened gives an empty string and no error. Callers that must tell a
// missing file from an empty one have to check for themselves.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binding port 0 lets the kernel choose an unused port on the loopback address. The acceptor
// closes on return, which frees the number for the child process that is to listen on it.
std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// Starts argv[0] as a path, without a search through PATH, and sends its output and errors to two
// files. Both are truncated, so a second run with the same paths doesn't see the text of the
// first. Returns -1 when the start fails; otherwise the caller owns the child and has to collect
// it with wait_exit.
pid_t spawn(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err) {
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the call. The cast is there because
  // posix_spawn takes char* const[]; the null pointer pushed afterwards ends the list.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  return rc == 0 ? pid : -1;
}

// The exit code, or -1 when the program had to be stopped after `limit`.
int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG waitpid answers 0 while the child still runs, so the loop can watch the limit
  // between naps of 20 ms. After SIGKILL the second, blocking waitpid collects the child, so that
  // no zombie is left.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(20ms);
  }
  // A child that a signal ended has no exit code and also gives -1, so callers cannot tell it from
  // one that ran past the limit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The extension's side of a case: scripts set before it connects.
using Extension = std::function<void(FakeExtension&)>;
// Sets no script at all. It differs from an empty optional in a Case: with this the bridge is
// started and an extension connects, with {} neither happens.
const Extension kWorkingExtension = [](FakeExtension&) {};

// One call of a command. The name labels it in the fixture and is also the key by which
// differences() pairs old and new error texts, so the names within one command must differ.
struct Case {
  std::string command;
  std::string name;
  Json args;
  std::optional<Extension> extension;  // none: no bridge, as when no extension runs
};

// What the command itself answered: `value` counts when ok is true, `error` when it is false. A
// command that refuses is still an Outcome; a run that went wrong is the error side of the Result
// around it.
struct Outcome {
  bool ok = false;
  Json value;
  std::string error;
};

// Runs one case at a time as a process of its own. All runs share the same output files and the
// same configuration path below the root, so two runs must not overlap. The path lies in "home"
// because main points HOME there before the first run.
class Recorder {
 public:
  Recorder(fs::path bin, fs::path root) : m_bin(std::move(bin)), m_root(std::move(root)) {}

  Result<Outcome> run(const Case& c) {
    const fs::path out = m_root / "out", errs = m_root / "err";
    const fs::path config = m_root / "home" / ".tressival-chrome-profile" / "extension-config.json";
    std::error_code ec;
    // The file left by an earlier run names that run's port and token. If it stayed, the loop
    // below would pick it up at once and connect to a bridge that is gone.
    fs::remove(config, ec);
    std::vector<std::string> argv{(m_bin / "tressival-invoke").string()};
    if (c.extension) {
      argv.push_back("--bridge=30");
      argv.push_back("--bridge-ports=0");
    }
    argv.push_back(c.command);
    argv.push_back(c.args.dump());
    const pid_t pid = spawn(argv, out, errs);
    if (pid < 0) return err("cannot start tressival-invoke");
    // Declared outside the block below, so that the extension lives until the program has ended
    // and its output has been read.
    std::unique_ptr<FakeExtension> extension;
    if (c.extension) {
      std::optional<std::pair<std::uint16_t, std::string>> found;
      // Waits for the started program to write its port and token: 1500 tries with 10 ms between
      // them, so about 15 seconds before giving up.
      for (int i = 0; i < 1500 && !found; ++i) {
        if (auto f = FakeExtension::read_config_file(config)) {
          found = *f;
        } else {
          std::this_thread::sleep_for(10ms);
        }
      }
      if (!found) {
        ::kill(pid, SIGKILL);
        // Collecting the killed child comes before reading its error file, so that the message
        // holds everything it wrote.
        wait_exit(pid, 5s);
        return err("the bridge wrote no extension configuration: " + read_file(errs));
      }
      FakeExtension::Options options;
      // kWorkingExtension scripts nothing, so its cases depend on this option for their replies. A
      // script set by a case takes care of the one action it names.
      options.canned_by_default = true;
      extension = std::make_unique<FakeExtension>(options);
      (*c.extension)(*extension);
      if (auto connected = extension->connect_and_authenticate(found->first, found->second); !connected) {
        ::kill(pid, SIGKILL);
        wait_exit(pid, 5s);
        return err("the scripted extension could not connect: " + connected.error());
      }
    }
    // Exit code 0 means that the output is the answer as JSON, and 1 that the command refused with
    // an error text. Both are results worth recording. Every other code, and the -1 of wait_exit
    // after 120 seconds, makes the run itself a failure.
    const int code = wait_exit(pid, 120s);
    const std::string out_text = read_file(out), err_text = read_file(errs);
    if (code == 0) {
      auto value = support::parse_json(out_text);
      if (!value) return err("the answer is not JSON: " + out_text);
      return Outcome{true, std::move(*value), {}};
    }
    if (code == 1) {
      // The error text is the last line; events and log lines come before it.
      std::string last;
      std::istringstream lines(err_text);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty()) last = line;
      return Outcome{false, {}, last};
    }
    return err("tressival-invoke ended with " + std::to_string(code) + ": " + err_text);
  }

 private:
  fs::path m_bin;
  fs::path m_root;
};

// The listing that each case of post_one_listing_via_extension sends; these cases differ only in
// what the extension does with it.
Json listing_for_post() {
  return Json{{"id", "mls-4821"},
              {"mls_number", "6701234"},
              {"address", "4821 E Palo Verde Dr"},
              {"city", "Phoenix"},
              {"state", "AZ"},
              {"zip_code", "85018"},
              {"list_price", 465000},
              {"photo_urls", Json::array({"https://photos.test/1.jpg", "https://photos.test/2.jpg"})}};
}

// A sync as the extension reports it: one post with every detail the marketplace shows, one with its id
// only, one with a price as a number.
Json synced_listings() {
  const Json full{{"facebookPostId", "1029384756"},
                  {"facebookPostUrl", "https://www.facebook.com/marketplace/item/1029384756/"},
                  {"title", "4821 E Palo Verde Dr"},
                  {"price", "$685,000"},
                  {"location", "Scottsdale, AZ"},
                  {"status", "active"},
                  {"imageUrl", "https://scontent.example/1029384756.jpg"},
                  {"createdAt", "2026-03-03T16:00:00Z"},
                  {"refId", "6712345"},
                  {"clicks", 12},
                  {"views", 140},
                  {"messages", 3}};
  // Only the id is certain here, so this entry shows what the program answers when the other
  // details are absent.
  const Json bare{{"facebookPostId", "1029384757"}};
  const Json priced{{"facebookPostId", "1029384758"}, {"price", 459000}};
  return Json{{"listings", Json::array({full, bare, priced})}, {"success", true}, {"total", 3}};
}

// The inbox as the extension reports it: one thread with a matched listing, one bare.
Json buyer_threads() {
  const Json full{{"id", "t-1"},
                  {"buyerName", "Jordan Buyer"},
                  {"buyerAvatar", "https://scontent.example/jordan.jpg"},
                  {"lastMessage", "Is this still available?"},
                  {"lastMessageTime", 1797420000000},
                  {"unread", true},
                  {"listingMatch",
                   {{"address", "4821 E Palo Verde Dr"},
                    {"price", 685000},
                    {"mlsId", "6712345"},
                    {"photoUrl", "https://photos.example/6712345/1.jpg"}}}};
  const Json bare{{"id", "t-2"},
                  {"buyerName", "Sam Seeker"},
                  {"lastMessage", "Can I see it Saturday?"},
                  {"lastMessageTime", 1797410000000},
                  {"unread", false}};
  return Json{{"conversations", Json::array({full, bare})}, {"success", true}};
}

// The thread id is the one of the first thread in buyer_threads and the one that the fetch_thread
// case asks for; change all three together.
Json one_thread() {
  return Json{
      {"messages",
       Json::array(
           {{{"id", "m-1"},
             {"sender", "buyer"},
             {"text", "Is this still available?"},
             {"timestamp", 1797420000000}},
            {{"id", "m-2"}, {"sender", "agent"}, {"text", "Yes, it is."}, {"timestamp", 1797420060000}}})},
      {"success", true},
      {"threadId", "t-1"}};
}

// Every case, in the order they run; `session` is filled from the sign-in, which comes first.
std::vector<Case> cases(const Json& session) {
  // An empty session, as main passes it when the sign-in gave none, turns into empty strings here,
  // and the cases still run.
  const std::string token = session.value("access_token", "");
  const std::string refresh = session.value("refresh_token", "");
  // On a const Json operator[] must not be used for a missing key, hence the check with contains()
  // first.
  const std::string user = session.contains("user") ? session["user"].value("id", "") : "";
  const Json auth{{"access_token", token}, {"user_id", user}};
  // Adds members to a copy of the sign-in data, so `auth` stays the same for the next case. A
  // member of the same name in `extra` would replace the one from `auth`.
  auto with = [&](Json extra) {
    Json p = auth;
    p.update(extra);
    return p;
  };
  const Json post{{"params", with({{"listing", listing_for_post()}})}};
  // Builds an extension that fails one action at a given stage. The inner lambda captures by value
  // because it is called from Recorder::run, long after this function and its strings are gone.
  auto failure = [](std::string action, std::string stage, std::string error) -> Extension {
    return [=](FakeExtension& e) { e.script(action, ReplyScript::failure(stage, error)); };
  };
  return {
      {"get_config", "the backend settings", Json::object(), {}},
      {"get_app_info", "the program's identity", Json::object(), {}},
      {"refresh_token", "a fresh session", {{"params", {{"refresh_token", refresh}}}}, {}},
      {"refresh_token", "an unknown refresh token", {{"params", {{"refresh_token", "no-such-token"}}}}, {}},
      {"reset_password", "a recovery code is sent", {{"params", {{"email", "agent@example.com"}}}}, {}},
      {"verify_otp_and_reset",
       "a wrong code",
       {{"params",
         {{"email", "agent@example.com"}, {"token", "000000"}, {"new_password", "another-secret-7"}}}},
       {}},
      {"fetch_listings", "the agent's listings", {{"params", auth}}, {}},
      {"fetch_facebook_listings", "the agent's marketplace listings", {{"params", auth}}, {}},
      {"fetch_listing_detail",
       "one whole listing",
       {{"params", {{"access_token", token}, {"listing_id", "a3f2c1d4-0001-4e5f-8a9b-000000000001"}}}},
       {}},
      {"fetch_listing_detail",
       "a listing with its long texts and few other columns",
       {{"params", {{"access_token", token}, {"listing_id", "b7d3e2f1-0009-4c1d-8e2f-000000000009"}}}},
       {}},
      {"lookup_listing_agent_contacts",
       "one match and one unknown agent",
       {{"queries",
         Json::array(
             {{{"normalized_name", "tom brandvold"}, {"normalized_brokerage", "mesa verde properties"}},
              {{"normalized_name", "nobody known"}, {"normalized_brokerage", "no such brokerage"}}})}},
       {}},
      {"get_extension_status", "no extension", Json::object(), {}},
      {"get_extension_status", "the extension connected", Json::object(), kWorkingExtension},
      {"list_trusted_extensions", "none paired yet", Json::object(), {}},
      {"check_fb_session", "no extension", Json::object(), {}},
      {"check_fb_session", "signed in to the marketplace", Json::object(), kWorkingExtension},
      {"post_one_listing_via_extension", "posted with its marketplace address", post, kWorkingExtension},
      {"post_one_listing_via_extension", "posted, the extension names no address", post,
       [](FakeExtension& e) {
         // Replaces the reply to this one action by one that has ids but no address. The arguments
         // are the same as in the case before, so a difference between the two answers comes from
         // the reply.
         e.script("postViaComposer", ReplyScript::reply({{"listing_id", "1029384756"},
                                                         {"photo_ids", Json::array({"p-1"})},
                                                         {"success", true}}));
       }},
      {"post_one_listing_via_extension", "no extension", post, {}},
      {"post_one_listing_via_extension", "the extension stopped at a step", post,
       failure("postViaComposer", "location", "could not set the location")},
      {"post_one_listing_via_extension", "the confirmation was lost", post,
       [](FakeExtension& e) {
         // Neither a reply nor a failure: the script tells the program that the outcome is
         // unknown, which it may word differently from a failed step.
         e.script("postViaComposer", ReplyScript::unverified("no confirmation came"));
       }},
      {"cancel_posting_via_extension", "no extension", {{"reason", "user_cancelled"}}, {}},
      {"cancel_posting_via_extension",
       "the extension stops",
       {{"reason", "user_cancelled"}},
       kWorkingExtension},
      {"sync_via_extension",
       "the marketplace listings",
       {{"knownIds", Json::array({"1001", "1002"})}},
       kWorkingExtension},
      {"sync_via_extension",
       "the marketplace listings with their details",
       {{"knownIds", Json::array()}},
       [](FakeExtension& e) { e.script("sync", ReplyScript::reply(synced_listings())); }},
      {"sync_via_extension",
       "the marketplace could not be read",
       {{"knownIds", Json::array()}},
       failure("sync", "listings", "Marketplace selling page did not load")},
      {"sync_via_extension", "no extension", {{"knownIds", Json::array()}}, {}},
      {"send_auth_to_extension",
       "handed to the extension",
       {{"authToken", token}, {"userId", user}},
       kWorkingExtension},
      {"send_auth_to_extension", "no extension", {{"authToken", token}, {"userId", user}}, {}},
      {"extension_open_url",
       "opened in a tab",
       {{"url", "https://www.facebook.com/marketplace/"}},
       kWorkingExtension},
      {"delete_marketplace_listings",
       "deleted",
       {{"params", with({{"listing_ids", {"fb-1029384756", "2"}}})}},
       kWorkingExtension},
      {"delete_marketplace_listings",
       "the extension could not delete",
       {{"params", with({{"listing_ids", {"1029384756"}}})}},
       failure("delete", "delete", "listing not found")},
      {"delete_marketplace_listings", "no ids", {{"params", with({{"listing_ids", Json::array()}})}}, {}},
      {"delete_marketplace_listings",
       "no extension",
       {{"params", with({{"listing_ids", {"1029384756"}}})}},
       {}},
      {"delete_marketplace_listing",
       "deleted",
       {{"params", with({{"listing_id", "fb-1029384756"}})}},
       kWorkingExtension},
      {"update_facebook_price",
       "repriced",
       {{"params", with({{"listing_id", "1029384756"}, {"new_price", 455000}})}},
       kWorkingExtension},
      {"update_facebook_price",
       "the extension could not reprice",
       {{"params", with({{"listing_id", "1029384756"}, {"new_price", 455000}})}},
       failure("updatePrice", "price", "price field not found")},
      {"mark_facebook_sold",
       "marked sold",
       {{"params", with({{"listing_id", "1029384756"}})}},
       kWorkingExtension},
      {"renew_facebook_listing",
       "renewed",
       {{"params", with({{"listing_id", "1029384756"}})}},
       kWorkingExtension},
      {"renew_facebook_listing",
       "the extension could not renew",
       {{"params", with({{"listing_id", "1029384756"}})}},
       failure("renew", "renew", "renew button not found")},
      {"fetch_conversations", "the buyer threads", Json::object(),
       [](FakeExtension& e) { e.script("fetchConversations", ReplyScript::reply(buyer_threads())); }},
      {"fetch_conversations", "the inbox could not be read", Json::object(),
       failure("fetchConversations", "inbox", "Marketplace inbox did not load")},
      {"fetch_thread",
       "one thread",
       {{"threadId", "t-1"}},
       [](FakeExtension& e) { e.script("fetchThread", ReplyScript::reply(one_thread())); }},
      {"generate_reply",
       "a smart reply",
       {{"params", {{"access_token", token}, {"message", "Is this still available?"}}}},
       {}},
      {"generate_reply",
       "no message to answer",
       {{"params", {{"access_token", token}, {"message", ""}}}},
       {}},
      {"match_conversations",
       "threads matched to listings",
       {{"params",
         {{"access_token", token},
          {"conversations",
           Json::array({{{"id", "t-1"}, {"lastMessage", "Is 4821 E Palo Verde Dr available?"}}})}}}},
       {}},
      {"submit_feedback",
       "feedback accepted",
       {{"params", with({{"category", "bug"}, {"message", "The map is slow."}, {"rating", 4}})}},
       {}},
      {"get_ai_status", "the AI mode", Json::object(), {}},
      {"write_permissions_csv",
       "the permission log written",
       {{"content", "listing_id,status\nmls-1,approved\n"}},
       {}},
      {"read_permissions_csv", "the permission log read", Json::object(), {}},
      {"get_sidecar_health", "not a command of this program", Json::object(), {}},
  };
}

// Everything one command answered, in the order of its cases. Entries carry "case" and "args", and
// then "value" in `answers` or "error" in `errors`; fixture_of and differences read these names.
struct Recorded {
  std::vector<Json> answers;
  std::vector<Json> errors;
};

// Long lists keep a few elements in the file; the shape is that of every element.
constexpr std::size_t kKeptElements = 5;

// Builds the content of one fixture file. The whole values are collected for the shape before long
// lists are cut for the file, so an odd sixth element still shows in the shape.
Json fixture_of(const std::string& command, const Recorded& r) {
  std::vector<Json> values;
  Json answers = Json::array();
  for (const auto& a : r.answers) {
    const Json& value = a.at("value");
    values.push_back(value);
    Json kept = a;
    if (value.is_array() && value.size() > kKeptElements) {
      kept["value"] = Json(std::vector<Json>(value.begin(), value.begin() + kKeptElements));
      // A list of 12 keeps its first 5 elements and records 7 here, so a reader of the file can
      // see that it was cut. Only a value that is itself a list is cut, not a list inside an
      // object.
      kept["more_elements"] = value.size() - kKeptElements;
    }
    answers.push_back(std::move(kept));
  }
  // When all cases of a command ended in errors, `values` is empty and the shape is null, which
  // shape_differences treats as "no answer".
  return Json{{"command", command},
              {"shape", contract::shape_of_all(values)},
              {"answers", answers},
              {"errors", r.errors}};
}

// What differs between the committed fixture and the fresh recording.
std::vector<std::string> differences(const std::string& command, const Json& committed, const Json& now) {
  // Answers are compared by shape alone, so ids, tokens and times may change from run to run.
  // Error texts are compared word for word below. A fixture without "shape" counts as one that had
  // no answer.
  auto out = contract::shape_differences(committed.value("shape", Json()), now.at("shape"), command);
  // Keyed by case name, which makes the order of the cases irrelevant; of two error cases with the
  // same name only the last would be compared.
  std::map<std::string, std::string> before, after;
  for (const auto& e : committed.value("errors", Json::array()))
    before[e.value("case", "")] = e.value("error", "");
  for (const auto& e : now.at("errors")) after[e.value("case", "")] = e.value("error", "");
  for (const auto& [name, text] : after) {
    auto it = before.find(name);
    if (it == before.end()) {
      out.push_back(command + " (" + name + "): a new error case: " + text);
    } else if (it->second != text) {
      out.push_back(command + " (" + name + "): the error text was \"" + it->second + "\", now \"" + text +
                    "\"");
    }
  }
  // The loop above sees only the errors of today. This one finds the cases that used to fail and
  // now succeed or no longer exist.
  for (const auto& [name, text] : before)
    if (!after.contains(name)) out.push_back(command + " (" + name + "): no longer an error case");
  return out;
}

Result<void> insert_row(std::uint16_t port, const std::string& table, const Json& row) {
  const std::string body = row.dump();
  const std::string request = "POST /rest/v1/" + table +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\napikey: " + fakes::kFakeAnonKey +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  auto answer = fakes::http_exchange(port, request);
  if (!answer) return err(answer.error());
  if (answer->find(" 201 ") == std::string::npos && answer->find(" 200 ") == std::string::npos)
    return err("the stand-in refused the row: " + answer->substr(0, 200));
  return {};
}

// Code 2 keeps a wrong command line apart from code 1, which main returns for differences and for
// runs that failed.
int usage() {
  std::fprintf(stderr, "usage: tressival-record-answers [--write] FIXTURES\n");
  return 2;
}

}  // namespace

// The steps depend on each other: the folder and the environment come first, then the services,
// the sign-in, the added rows and the cases, and only after the services have stopped are the
// fixtures written or compared. Later steps use the session, rows and accounts of the earlier
// ones.
int main(int argc, char** argv) {
  bool write = false;
  std::optional<fs::path> fixtures;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--write") {
      write = true;
    } else if (!a.starts_with("-") && !fixtures) {
      fixtures = a;
    } else {
      // Reached by an unknown option and also by a second folder, since `fixtures` is already set
      // then.
      return usage();
    }
  }
  if (!fixtures) return usage();
  // The other two programs are looked up beside this one, whatever the current folder is. The link
  // in /proc exists on Linux; canonical() throws when it cannot be resolved.
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();

  // Everything the program writes stays in a folder of this run.
  char templ[] = "/tmp/tressival-record-XXXXXX";
  // mkdtemp replaces the X's in place, which is why the template is a writable array and why
  // `root` is taken from it only afterwards.
  if (!::mkdtemp(templ)) return 1;
  const fs::path root = templ;
  for (const char* d : {"home", "data", "config", "models"}) fs::create_directories(root / d);
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("LOCAL_AI_MODELS_DIR", (root / "models").c_str(), 1);
  // The scripted extension is the configured companion, so the bridge answers it without pairing.
  ::setenv("TRESSIVAL_EXTENSION_IDS", std::string(fakes::kFakeExtensionId).c_str(), 1);
  ::unsetenv("SENTRY_DSN_NATIVE");
  ::unsetenv("HONEYCOMB_API_KEY");

  const std::uint16_t backend = free_port(), app_server = free_port(), download = free_port();
  // Started before the variables with the service addresses are set further down, so the services
  // get their ports from the command line only. The runs of tressival-invoke start later and
  // inherit those variables.
  const pid_t services =
      spawn({(bin / "tressival-fake-services").string(), "--backend-port", std::to_string(backend),
             "--app-server-port", std::to_string(app_server), "--download-port", std::to_string(download)},
            root / "services.out", root / "services.err");
  if (services < 0) return 1;
  // Asks the services to end and gives them 10 seconds before wait_exit kills them. Then the whole
  // folder goes, logs included, so whatever is needed from it must be read before this call.
  auto stop_services = [&] {
    ::kill(services, SIGTERM);
    wait_exit(services, 10s);
    std::error_code ec;
    fs::remove_all(root, ec);
  };
  bool up = false;
  // Asks for a sign of life up to 500 times with 20 ms between tries, so at least 10 seconds pass
  // before the services are given up. A refused connection is normal while they start and only
  // leads to the next try.
  for (int i = 0; i < 500 && !up; ++i) {
    // The stand-ins keep connections open unless asked to close them.
    auto health = fakes::http_exchange(
        backend, "GET /__fake/health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(backend) +
                     "\r\nConnection: close\r\n\r\n");
    up = health && health->find(" 200 ") != std::string::npos;
    if (!up) std::this_thread::sleep_for(20ms);
  }
  if (!up) {
    // The log is printed before stop_services because that call deletes it.
    std::fprintf(stderr, "tressival-record-answers: the stand-in services did not start: %s\n",
                 read_file(root / "services.err").c_str());
    stop_services();
    return 1;
  }
  auto url = [](std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); };
  ::setenv("TRESSIVAL_SUPABASE_URL", url(backend).c_str(), 1);
  ::setenv("TRESSIVAL_SUPABASE_ANON_KEY", fakes::kFakeAnonKey, 1);
  ::setenv("TRESSIVAL_BACKEND_URL", url(app_server).c_str(), 1);
  ::setenv("TRESSIVAL_R2_PUBLIC_URL", (url(download) + "/r2").c_str(), 1);
  ::setenv("TRESSIVAL_DOWNLOAD_URL", url(download).c_str(), 1);

  Recorder recorder(bin, root);
  // The map goes through the commands in name order, so messages and files come in the same order
  // however the cases are arranged.
  std::map<std::string, Recorded> recorded;
  std::vector<std::string> problems;
  // Runs a case and files its result under the command. An empty return means that the run itself
  // failed, which is noted as a problem while the recording goes on; a refusal by the command
  // comes back as an Outcome with ok false.
  auto record = [&](const Case& c) -> std::optional<Outcome> {
    auto outcome = recorder.run(c);
    if (!outcome) {
      problems.push_back(c.command + " (" + c.name + "): " + outcome.error());
      return std::nullopt;
    }
    // Creates the entry on first use, and only after a run that gave an Outcome. A command whose
    // runs all failed has no entry, so its fixture is neither overwritten nor compared.
    auto& r = recorded[c.command];
    if (outcome->ok) {
      r.answers.push_back(Json{{"case", c.name}, {"args", c.args}, {"value", outcome->value}});
    } else {
      r.errors.push_back(Json{{"case", c.name}, {"args", c.args}, {"error", outcome->error}});
    }
    // The entry above holds its own copy of the value, so the outcome can be moved out to the
    // caller.
    return std::move(*outcome);
  };

  const Json credentials{{"email", "agent@example.com"}, {"password", "tressival-demo"}};
  // Comes first because its session supplies the tokens and the user id for nearly all that
  // follows.
  auto signed_in = record({"login", "the seeded agent", {{"credentials", credentials}}, {}});
  record({"login",
          "a wrong password",
          {{"credentials", {{"email", "agent@example.com"}, {"password", "not-the-password"}}}},
          {}});
  // An account made with its profile: its sessions carry what the sign-up wrote into its metadata.
  const Json profiled{{"email", "new.agent@example.com"}, {"password", "a-long-secret-9"}};
  // Extends a copy, so that `profiled` keeps just the e-mail and password which the login below
  // needs.
  Json signup = profiled;
  signup.update(Json{{"full_name", "Jane Agent"},
                     {"license_number", "SA100200"},
                     {"license_state", "AZ"},
                     {"phone", "480-555-0100"},
                     {"brokerage", "Desert Realty"}});
  record({"signup", "a new account with its profile", {{"credentials", signup}}, {}});
  record({"signup", "an e-mail already taken", {{"credentials", credentials}}, {}});
  if (auto other = record({"login", "an agent with a profile", {{"credentials", profiled}}, {}});
      other && other->ok)
    record({"refresh_token",
            "a fresh session of an agent with a profile",
            {{"params", {{"refresh_token", other->value.value("refresh_token", "")}}}},
            {}});
  // Falls back to an empty object when the sign-in was refused or could not run, so that the
  // lookups here and in cases() find defaults.
  const Json session = signed_in && signed_in->ok ? signed_in->value : Json::object();
  const std::string user = session.contains("user") ? session["user"].value("id", "") : "";
  // The backend's tables hold rows whose columns are empty as well; the program answers them too.
  for (const auto& [table, row] :
       std::vector<std::pair<std::string, Json>>{{"listings",
                                                  {{"id", "b7d3e2f1-0009-4c1d-8e2f-000000000009"},
                                                   {"address", "9 Empty Columns Ct"},
                                                   {"description", "A quiet court lot with room to build."},
                                                   {"features_summary", "Corner lot; mature trees"},
                                                   {"posted_at", "2026-03-04T15:00:00Z"},
                                                   {"status", "A"},
                                                   {"listing_category", "Residential"},
                                                   {"state_region", "AZ"}}},
                                                 {"facebook_listings",
                                                  {{"id", "c1e2d3f4-0009-4a5b-8c7d-000000000009"},
                                                   {"user_id", user},
                                                   {"facebook_post_id", "1000000009"},
                                                   {"synced_at", "2026-03-05T10:00:00Z"}}}}) {
    // The rows must be in place before the cases run: the listing that fetch_listing_detail asks
    // for under the id ending in 0009 is the first of them. A refused row is noted and the
    // recording goes on.
    if (auto added = insert_row(backend, table, row); !added)
      problems.push_back(table + ": " + added.error());
  }
  for (const auto& c : cases(session)) record(c);
  // A password reset with the code the stand-in mailed (it answers it in place of the e-mail).
  const std::string other_email = profiled.value("email", "");
  // Done after every login of this agent, because the new password set below would make the old
  // one in `profiled` wrong.
  if (auto sent = record({"reset_password",
                          "a recovery code for the other agent",
                          {{"params", {{"email", other_email}}}},
                          {}});
      sent && sent->ok) {
    auto mailed =
        fakes::http_exchange(backend, "GET /__fake/recovery-code?email=" + other_email +
                                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // Turns a missing HTTP answer into the same kind of error as unreadable JSON, so that the one
    // condition below covers both, as well as an answer without a code.
    auto code = mailed ? support::parse_json(fakes::http_body(*mailed)) : Result<Json>(err("no answer"));
    if (code && code->is_object() && code->contains("code")) {
      record({"verify_otp_and_reset",
              "the mailed code",
              {{"params",
                {{"email", other_email},
                 {"token", code->value("code", "")},
                 {"new_password", "another-secret-7"}}}},
              {}});
    } else {
      problems.push_back("verify_otp_and_reset: the stand-in answered no recovery code");
    }
  }
  // No case runs after this point, and the results are all in memory, so the services and their
  // folder can go before the fixtures are handled.
  stop_services();

  for (const auto& [command, r] : recorded) {
    const Json now = fixture_of(command, r);
    const fs::path file = *fixtures / (command + ".json");
    if (write) {
      fs::create_directories(*fixtures);
      // Replaces the whole file and ends it with a newline; the indentation of two spaces keeps
      // later changes readable line by line. Nothing is compared in this mode.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << now.dump(2) << "\n";
      continue;
    }
    auto committed = support::parse_json(read_file(file));
    // read_file gives an empty text for a missing file, so a fixture that does not exist and one
    // that is not JSON end in the same message.
    if (!committed) {
      problems.push_back(command + ": no recorded fixture " + file.string());
      continue;
    }
    auto more = differences(command, *committed, now);
    problems.insert(problems.end(), more.begin(), more.end());
  }
  for (const auto& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
  // The list holds more than differences of shape: runs that failed and rows that were refused are
  // in it too. With --write these still lead to exit code 1, although the files have been written
  // by then.
  if (!problems.empty()) {
    std::fprintf(
        stderr,
        "tressival-record-answers: %zu difference(s) from the recorded answers; after a deliberate change "
        "of the program re-record with --write and mend the page's fakes\n",
        problems.size());
    return 1;
  }
  std::fprintf(stderr, "tressival-record-answers: %zu commands %s\n", recorded.size(),
               write ? "recorded" : "answer as recorded");
  return 0;
}
