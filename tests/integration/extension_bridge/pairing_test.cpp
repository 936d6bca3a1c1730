// With no extension ids configured, the agent decides which browser extensions connect: the scripted
// extension over the real bridge, the agent's answers through the dialog service.

#include <sys/stat.h>

#include <thread>

#include "bridge_fixture.hpp"
#include "commands/extension_pairing.hpp"
#include "deskshell/plugins/fixed_answer_dialogs.hpp"
#include "support/atomic_file.hpp"

namespace tressival::testing {
namespace {

using fakes::http_get;

const std::string kId(fakes::kFakeExtensionId);

// Begins each test with nobody trusted and a dialog that stays open until settle() is called, so a
// test can look at the bridge before, during and after the agent's decision. Tests call start()
// themselves, because trust, dialogs and options have to be in place before the bridge runs.
class Pairing : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    trust_fake_extension = false;
    dialogs->answer = std::nullopt;  // the agent answers when the test says
    root_data = root / "data";
  }

  // A missing file counts as an empty list, which is the normal state before the first approval. A
  // file that does not parse fails the test through EXPECT, since ASSERT cannot be used in a
  // function that returns a value.
  std::vector<std::string> ids_on_file() {
    std::vector<std::string> ids;
    auto text = support::read_file(root_data / extension_bridge::kTrustedExtensionsFile);
    if (!text) return ids;
    auto list = extension_bridge::parse_trusted_extensions(*text);
    EXPECT_TRUE(list) << list.error();
    if (list)
      for (const auto& e : *list) ids.push_back(e.id);
    return ids;
  }
  // The trust is in force before its file is written: a connection can beat the write.
  std::vector<std::string> wait_for_ids_on_file(std::size_t count) {
    // Polls every 20 ms for at most ten seconds and then returns whatever is there, so the
    // caller's comparison reports the difference instead of a bare time-out.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto ids = ids_on_file();
    while (ids.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ids = ids_on_file();
    }
    return ids;
  }

  // A fetch that fails also counts as having no secret, so this tells nothing about why the secret
  // is absent.
  bool has_secret(const Result<Json>& config) { return config && config->contains("auth_secret"); }
  // Searches the raw answer for the secret's value rather than for a named member, so it would be
  // noticed wherever in the answer it stood.
  bool ping_has_secret() {
    auto answer = http_get(port, "/ping", fakes::extension_origin());
    return answer && answer->find(bridge->session_secret.get()) != std::string::npos;
  }

  fs::path root_data;
};

TEST_F(Pairing, AnUnknownExtensionGetsNoSecretAndTheAgentIsAskedOnce) {
  ASSERT_NE(start(), 0);
  // Set before anything connects, so the bridge has a token it could send. Its arrival later then
  // shows that approval and authentication were what it waited for.
  bridge->smart_reply_auth.set(extension_bridge::SmartReplyAuth{"agent-token", "agent-1"});
  fakes::FakeExtension ext({.origin = fakes::extension_origin(), .ext_version = "3.1.4"});

  // The companion polls; every answer comes without the secret while the question is open.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(has_secret(ext.fetch_config(port))) << i;
  EXPECT_FALSE(ping_has_secret());
  EXPECT_FALSE(fakes::FakeExtension().connect(port)) << "no session before the agent answers";
  // Three fetches, a ping and a connection attempt have been made by now, and together they may
  // raise just one question.
  ASSERT_TRUE(dialogs->wait_shown(1));
  ASSERT_EQ(dialogs->shown().size(), 1u);
  const auto question = dialogs->shown()[0];
  EXPECT_NE(question.message.find(kId), std::string::npos) << question.message;
  EXPECT_NE(question.message.find("post"), std::string::npos) << question.message;
  EXPECT_NE(question.message.find("read your conversations"), std::string::npos) << question.message;
  EXPECT_EQ(question.buttons, deskshell::Dialogs::Buttons::YesNo);
  EXPECT_EQ(question.ok_label, "_Allow");
  EXPECT_EQ(question.cancel_label, "_Deny");
  EXPECT_TRUE(ids_on_file().empty());

  dialogs->settle(true);
  auto connected = ext.connect_and_authenticate(port);
  ASSERT_TRUE(connected) << connected.error();
  // The second state is CONNECTED; the first, CONNECTING, comes when the bridge starts.
  EXPECT_TRUE(events.wait_for("bridge-state", 2));
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connected);
  // Only now does the agent's token reach it.
  EXPECT_TRUE(ext.wait_for_action("smartReplyAuth"));
  EXPECT_EQ(wait_for_ids_on_file(1), std::vector<std::string>{kId});
  struct stat st {};
  ASSERT_EQ(::stat((root_data / extension_bridge::kTrustedExtensionsFile).c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dialogs->shown().size(), 1u);
}

TEST_F(Pairing, ARefusedExtensionStaysOutForTheRunWithoutASecondQuestion) {
  ASSERT_NE(start(), 0);
  fakes::FakeExtension ext;
  EXPECT_FALSE(has_secret(ext.fetch_config(port)));
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->settle(false);
  // The log line shows that the refusal has been taken in. Polling sooner could meet the still
  // open question and prove nothing about the refusal.
  ASSERT_TRUE(logs->wait_for(fmt::format("[bridge] The agent refused extension {} for this run", kId)));

  for (int i = 0; i < 3; ++i) EXPECT_FALSE(has_secret(ext.fetch_config(port))) << i;
  EXPECT_FALSE(ping_has_secret());
  EXPECT_FALSE(ext.connect(port));
  EXPECT_EQ(dialogs->shown().size(), 1u);
  // The refusal is not written down, which is why it holds for this run only.
  EXPECT_TRUE(ids_on_file().empty());
  EXPECT_TRUE(ext.frames_with_action("smartReplyAuth").empty());
}

TEST_F(Pairing, OneQuestionAtATimeAndTheNextExtensionIsAskedOnItsNextPoll) {
  ASSERT_NE(start(), 0);
  fakes::FakeExtension first;
  // Chrome extension ids are 32 letters from a to p, so a repeated c is well formed and differs
  // from the default id.
  fakes::FakeExtension second({.origin = fakes::extension_origin(std::string(32, 'c'))});
  EXPECT_FALSE(has_secret(first.fetch_config(port)));
  EXPECT_FALSE(has_secret(second.fetch_config(port)));
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown().size(), 1u);
  dialogs->settle(false);
  ASSERT_TRUE(logs->wait_for("[bridge] The agent refused extension"));
  // The second extension's earlier poll was not queued behind the open question. It takes this new
  // poll, after the first answer, to bring up its own dialog.
  EXPECT_FALSE(has_secret(second.fetch_config(port)));
  ASSERT_TRUE(dialogs->wait_shown(2));
  EXPECT_NE(dialogs->shown()[1].message.find(std::string(32, 'c')), std::string::npos);
}

TEST_F(Pairing, ARemovedExtensionLosesItsSessionAndTheSecret) {
  // Reverses what SetUp chose. It has to come before start(), so that the extension is let in
  // without a question.
  trust_fake_extension = true;
  ASSERT_NE(start(), 0);
  auto ext = connected_extension({.origin = fakes::extension_origin(), .ext_version = "2.0.1"});
  ASSERT_TRUE(ext);

  // The version it reported is kept with it for Settings.
  Json listed;
  // The version is stored some time after the session begins, so the list is read up to 500 times,
  // 10 ms apart. The size is checked before the first entry is looked at.
  for (int i = 0; i < 500; ++i) {
    listed = fakes::run_sync(runtime, commands::list_trusted_extensions(bridge)).value();
    if (listed["trusted"].size() == 1 && listed["trusted"][0]["version"] == "2.0.1") break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(listed["configured"], Json::array());
  ASSERT_EQ(listed["trusted"].size(), 1u);
  EXPECT_EQ(listed["trusted"][0]["id"], kId);
  EXPECT_EQ(listed["trusted"][0]["version"], "2.0.1");
  EXPECT_EQ(listed["trusted"][0]["allowedAt"], "2026-01-01T00:00:00.000Z");

  auto removed = fakes::run_sync(runtime, commands::remove_trusted_extension(bridge, kId));
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ(Json(*removed), (Json{{"configured", Json::array()}, {"trusted", Json::array()}}));

  ASSERT_TRUE(ext->wait_closed());
  // Third state of the run, after CONNECTING and CONNECTED: removing the trust ends the live
  // session as well as barring new ones.
  auto disconnected = events.wait_for("bridge-state", 3);
  ASSERT_TRUE(disconnected);
  EXPECT_EQ(*disconnected, (Json{{"state", "DISCONNECTED"}}));
  EXPECT_FALSE(has_secret(ext->fetch_config(port)));
  EXPECT_FALSE(ping_has_secret());
  // A fresh extension with the same id fails too, so it is the id that lost its trust and not just
  // the old connection.
  fakes::FakeExtension again;
  EXPECT_FALSE(again.connect(port));
  EXPECT_TRUE(ids_on_file().empty());
  // Withdrawn by the agent: not asked about again in this run.
  EXPECT_TRUE(dialogs->shown().empty());

  // The id has left the list, so a second removal is an error rather than a silent success.
  auto unknown = fakes::run_sync(runtime, commands::remove_trusted_extension(bridge, kId));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), fmt::format("No trusted extension has the id {}", kId));
}

TEST_F(Pairing, TheFixedTestAnswerLetsTheExtensionIn) {
  struct Case {
    const char* answer;
    bool connects;
  };
  for (const Case c : {Case{"yes", true}, Case{"no", false}}) {
    SCOPED_TRACE(c.answer);
    // Provided before start(), so that the bridge started in this pass asks the fixed dialogs and
    // not the ones from SetUp.
    app->provide<deskshell::Dialogs>(*deskshell::make_fixed_answer_dialogs(c.answer));
    // A data folder of each run's own: the earlier bridge may still be writing to its own.
    root_data = root / c.answer;
    app->set_app_data_dir(root_data);
    ASSERT_NE(start(), 0);
    fakes::FakeExtension ext;
    if (c.connects) {
      EXPECT_TRUE(ext.connect_and_authenticate(port));
      // With "yes" the extension gets in without anyone settling a dialog; the checks below are
      // for the refusal only.
      continue;
    }
    EXPECT_FALSE(has_secret(ext.fetch_config(port)));
    ASSERT_TRUE(logs->wait_for("[bridge] The agent refused extension"));
    EXPECT_FALSE(has_secret(ext.fetch_config(port)));
    EXPECT_FALSE(ext.connect(port));
  }
}

TEST_F(Pairing, WithoutAWindowNobodyCanAllowAnExtension) {
  // A null service stands for a run without a window. The request is then logged instead of asked,
  // and the extension still gets no secret.
  app->provide<deskshell::Dialogs>(nullptr);
  ASSERT_NE(start(), 0);
  fakes::FakeExtension ext;
  EXPECT_FALSE(has_secret(ext.fetch_config(port)));
  EXPECT_TRUE(
      logs->wait_for(fmt::format("[bridge] Extension {} asks to connect, but there is no window", kId)));
  EXPECT_FALSE(has_secret(ext.fetch_config(port)));
}

TEST_F(Pairing, ConfiguredIdsAreAnsweredWithoutAskingAndOthersAreNeverAsked) {
  auto o = options();
  // Three ids are tried against this policy: the configured one, one found only in the trusted
  // file (all c), and one known nowhere (all d). Only the first gets the secret, and none of them
  // raises a question.
  o.extension_ids = extension_bridge::ExtensionIdPolicy{{kId}};
  write_trusted_file(root_data, {std::string(32, 'c')});
  ASSERT_NE(start(o), 0);
  fakes::FakeExtension ours;
  EXPECT_TRUE(has_secret(ours.fetch_config(port)));
  fakes::FakeExtension other({.origin = fakes::extension_origin(std::string(32, 'c'))});
  EXPECT_FALSE(has_secret(other.fetch_config(port)))
      << "the trusted list does not count beside configured ids";
  fakes::FakeExtension stranger({.origin = fakes::extension_origin(std::string(32, 'd'))});
  EXPECT_FALSE(has_secret(stranger.fetch_config(port)));
  ASSERT_TRUE(ours.connect_and_authenticate(port));
  ASSERT_TRUE(events.wait_for("bridge-state", 2));
  EXPECT_TRUE(dialogs->shown().empty());
  // A configured id is not the agent's to remove, and its session goes on.
  auto removed = fakes::run_sync(runtime, commands::remove_trusted_extension(bridge, kId));
  EXPECT_FALSE(removed);
  // An answered request is the proof that the refused removal left the session working.
  auto reply = request("checkFbSession", Json::object(), 10);
  ASSERT_TRUE(ready(reply));
  auto answered = reply.get();
  EXPECT_TRUE(answered) << answered.error();
}

}  // namespace
}  // namespace tressival::testing
