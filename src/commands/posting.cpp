#include "commands/posting.hpp"

#include <mutex>

#include "commands/backend_request.hpp"
#include "commands/native_switches.hpp"
#include "support/http_client.hpp"
#include "support/utf8.hpp"

// The shell's native dialogs, when this build has the shell.
#if __has_include("deskshell/services.hpp")
#include "deskshell/services.hpp"
#define TRESSIVAL_HAVE_DIALOGS 1
#endif

namespace tressival::commands {

using support::HttpRequest;

Json campaign_body(const Json& params) {
  Json body = params;
  if (body.is_object()) body.erase("access_token");
  return body;
}

asio::awaitable<CommandResult> create_campaign(std::shared_ptr<app::AppState> state,
                                               std::shared_ptr<app::AppHandle> app, Json params) {
  // A named request: g++ 12 may destroy a temporary of a co_await expression twice.
  HttpRequest request =
      backend_request(state->config, BackendRequestKind::Insert, "POST", "/rest/v1/posting_campaigns",
                      access_token_of(params), campaign_body(params));
  TV_CO_TRY(JsonReply reply, co_await send_for_json(std::move(request)));
  // A refused row is handed back as the backend worded it, but never announced as created.
  if (reply.success()) app->emit("campaign-progress", Json{{"campaign", reply.body}, {"status", "created"}});
  co_return pass_on(reply.body);
}

namespace {

using PickedPath = std::optional<std::filesystem::path>;

OrderedJson path_answer(const PickedPath& path) {
  if (!path) return OrderedJson(nullptr);
  return OrderedJson(support::utf8_lossy(path->string()));
}

#ifdef TRESSIVAL_HAVE_DIALOGS
// Resumes the awaiting command once, on its own executor. A dialog that drops its callback unanswered
// counts as cancelled, so the command never waits forever.
template <class Handler>
class PickAnswer {
 public:
  PickAnswer(Handler handler, asio::any_io_executor ex)
      : m_handler(std::move(handler)), m_ex(std::move(ex)) {}
  ~PickAnswer() { answer(std::nullopt); }
  void answer(PickedPath path) {
    std::optional<Handler> h;
    {
      std::lock_guard lock(m_mutex);
      if (m_handler) {
        h.emplace(std::move(*m_handler));
        m_handler.reset();
      }
    }
    if (h) asio::post(m_ex, [h = std::move(*h), path = std::move(path)]() mutable { std::move(h)(path); });
  }

 private:
  std::mutex m_mutex;
  std::optional<Handler> m_handler;
  asio::any_io_executor m_ex;
};

enum class PickKind { Folder, File };

// Only plain values cross into the coroutine and its awaited expression: g++ 12 may destroy a
// closure passed as a coroutine argument, or a temporary of a co_await expression, twice.
asio::awaitable<PickedPath> await_pick(std::shared_ptr<deskshell::Dialogs> dialogs, PickKind kind,
                                       std::string title,
                                       std::optional<deskshell::Dialogs::FileFilter> filter) {
  auto ex = co_await asio::this_coro::executor;
  auto initiation = [ex, dialogs, kind, title, filter](auto handler) mutable {
    auto slot = std::make_shared<PickAnswer<decltype(handler)>>(std::move(handler), ex);
    auto done = [slot](PickedPath path) { slot->answer(std::move(path)); };
    if (kind == PickKind::Folder) {
      dialogs->pick_folder(std::move(title), std::move(done));
    } else {
      dialogs->pick_file(std::move(title), std::move(filter), std::move(done));
    }
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(PickedPath)>(
      std::move(initiation), asio::use_awaitable);
}
#endif

}  // namespace

asio::awaitable<CommandResult> select_photos_folder(std::shared_ptr<app::AppHandle> app) {
#ifdef TRESSIVAL_HAVE_DIALOGS
  if (auto dialogs = app->service<deskshell::Dialogs>()) {
    std::string title = "Select Photos Folder";
    auto picked = co_await await_pick(dialogs, PickKind::Folder, std::move(title), std::nullopt);
    co_return path_answer(picked);
  }
#endif
  // Without a dialog service nobody can choose: the same answer as a cancelled picker.
  (void)app;
  co_return path_answer(std::nullopt);
}

asio::awaitable<CommandResult> select_video_file(std::shared_ptr<app::AppHandle> app) {
#ifdef TRESSIVAL_HAVE_DIALOGS
  if (auto dialogs = app->service<deskshell::Dialogs>()) {
    std::string title = "Select Video File";
    std::optional<deskshell::Dialogs::FileFilter> video =
        deskshell::Dialogs::FileFilter{"Video", {"mp4", "mov", "avi", "webm"}};
    auto picked = co_await await_pick(dialogs, PickKind::File, std::move(title), std::move(video));
    co_return path_answer(picked);
  }
#endif
  (void)app;
  co_return path_answer(std::nullopt);
}

CommandResult fingerprint_photo_v2(FingerprintPhotoParams) {
  if (phase2_native_enabled())
    return err("Phase 2 Native path not compiled into this build (Plinth feature `phase2-native` is off)");
  return err(
      "Phase 2 Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)");
}

CommandResult process_photo_v2(ProcessPhotoParams) {
  using Kind = ImageProcessingError::Kind;
  return err(image_processing_error_text(
      {image_processing_native_enabled() ? Kind::NotCompiled : Kind::RuntimeDisabled}));
}

CommandResult generate_variants_v2(GenerateVariantsParams) {
  using Kind = ImageProcessingError::Kind;
  return err(image_processing_error_text(
      {image_processing_native_enabled() ? Kind::NotCompiled : Kind::RuntimeDisabled}));
}

CommandResult list_marketplaces_v2() {
  if (phase2_native_enabled())
    return err(
        "marketplaces Native path not compiled into this build (Plinth feature `phase2-native` is off)");
  return err(
      "marketplaces Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains "
      "authoritative)");
}

}  // namespace tressival::commands
