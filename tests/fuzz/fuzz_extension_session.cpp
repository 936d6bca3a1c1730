// One text frame from the extension: as the first, authenticating message, and as a later message that
// the reader parses and dispatches while a request is waiting.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "extension_bridge/bridge_state.hpp"
#include "extension_bridge/messages.hpp"
#include "extension_bridge/session.hpp"
#include "support/runtime.hpp"

namespace eb = tressival::extension_bridge;
using tressival::Json;

namespace {

constexpr std::string_view kSecret = "c0alzp8ygzkn1n58a1c7r65l";
constexpr const char* kWaitingId = "req-1";

// Member order matters: the app is built on the runtime and the bridge on the app, and destruction
// runs in reverse, so the runtime goes last.
struct Session {
  tressival::support::Runtime runtime{1, 1};
  std::shared_ptr<tressival::app::AppHandle> app =
      std::make_shared<tressival::app::AppHandle>(runtime, [](const std::string& event, const Json& payload) {
        // The page receives every forwarded message whole.
        if (event.empty() || !payload.is_object()) std::abort();
      });
  std::shared_ptr<eb::BridgeState> bridge = eb::new_bridge_state(app, eb::BridgeOptions{});
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for the whole run, so threads aren't started per input;
  // whatever an input leaves in the bridge is there for the next.
  static Session session;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Runs on the raw text before parsing, so input that isn't JSON still reaches the authentication
  // check.
  if (auto hello = eb::check_authenticate(text, kSecret)) (void)eb::to_text(Json(hello->ext_version));

  auto parsed = tressival::support::parse_json(text);
  if (!parsed) return 0;
  (void)eb::classify_incoming(*parsed);
  (void)eb::to_text(eb::build_request_message("sync", kWaitingId, *parsed));

  // Queue and slot are new for each input, so no reply or queued message carries over.
  auto queue = std::make_shared<eb::OutgoingQueue>(session.runtime.executor());
  auto slot = std::make_shared<eb::ReplySlot>(session.runtime.executor(), 1);
  // The request must be pending before the dispatch, or a message with its id would find nothing
  // waiting.
  if (!session.bridge->pending_requests.enter_and_queue(kWaitingId, slot, queue, "{}")) std::abort();
  eb::dispatch_extension_message(*session.bridge, *parsed);
  // Takes the entry out again, whether or not the message answered it, so the next input can enter
  // the same id.
  session.bridge->pending_requests.remove(kWaitingId);
  queue->close();
  return 0;
}
