#include "support/http_client.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/system_executor.hpp>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "support/curl_library.hpp"

namespace tressival::support {

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
  auto it = headers.find(std::string(lower_name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::string network_error_text(const HttpError& e) {
  return fmt::format("Network error: {}", e.message);
}

Result<Json> parse_json_body(std::string_view body) {
  auto r = parse_json(body);
  if (!r) return err(fmt::format("Parse error: {}", r.error()));
  return r;
}

std::string url_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

namespace {

// Only called once the library is open: the engine refuses every transfer otherwise.
const CurlLibrary& curl() {
  return *curl_library();
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl().easy_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// A move-only, type-erased completion: asio handlers cannot go into std::function.
class Completion {
 public:
  template <class Handler>
  explicit Completion(Handler h) : m_impl(std::make_unique<Impl<Handler>>(std::move(h))) {}
  // Hands the outcome to the handler on the handler's own executor.
  void complete(HttpOutcome outcome) { std::exchange(m_impl, nullptr)->complete(std::move(outcome)); }
  // Drops the handler without running or destroying it: at process exit its executor may be gone.
  void abandon() { (void)m_impl.release(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void complete(HttpOutcome outcome) = 0;
  };
  template <class Handler>
  struct Impl final : Base {
    // The pending transfer counts as work of the awaiting executor, as any asio operation does, so a
    // context without a work guard of its own does not run dry while it waits.
    explicit Impl(Handler h)
        : handler(std::move(h)),
          work(asio::prefer(asio::get_associated_executor(handler, asio::system_executor()),
                            asio::execution::outstanding_work.tracked)) {}
    void complete(HttpOutcome outcome) override {
      // The work travels with the posted handler and ends on the context's own thread: ended here, after
      // the post, it could touch a context that the resumed awaiter has already torn down.
      auto ex = asio::prefer(work, asio::execution::outstanding_work.untracked);
      asio::post(ex, [h = std::move(handler), o = std::move(outcome), w = std::move(work)]() mutable {
        std::move(h)(std::move(o));
      });
    }
    Handler handler;
    std::decay_t<decltype(asio::prefer(
        asio::get_associated_executor(std::declval<Handler&>(), asio::system_executor()),
        asio::execution::outstanding_work.tracked))>
        work;
  };
  std::unique_ptr<Base> m_impl;
};

// A transfer's completion, taken once: by the curl thread when the transfer ends, or by the awaiting
// context when it shuts down first.
struct PendingCompletion {
  std::mutex mutex;
  std::optional<Completion> completion;

  void complete(HttpOutcome outcome) {
    std::lock_guard lock(mutex);
    if (completion) std::exchange(completion, std::nullopt)->complete(std::move(outcome));
  }
  void abandon() {
    std::lock_guard lock(mutex);
    if (completion) std::exchange(completion, std::nullopt)->abandon();
  }
};

// The transfers awaited on one execution context. A context that is destroyed destroys the operations it
// will never run; these wait on the curl thread instead, so it is told here and destroys them itself.
class AwaitedTransfers : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;
  explicit AwaitedTransfers(asio::execution_context& context) : service(context) {}

  void add(const std::shared_ptr<PendingCompletion>& pending) {
    std::lock_guard lock(m_mutex);
    if (m_pending.size() >= 2 * m_live_after_prune + 16) {
      std::erase_if(m_pending, [](const auto& weak) { return weak.expired(); });
      m_live_after_prune = m_pending.size();
    }
    m_pending.push_back(pending);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<PendingCompletion>> pending;
    {
      std::lock_guard lock(m_mutex);
      pending.swap(m_pending);
    }
    for (const auto& weak : pending) {
      auto p = weak.lock();
      if (!p) continue;
      std::optional<Completion> dropped;
      {
        std::lock_guard lock(p->mutex);
        dropped.swap(p->completion);
      }
      // Destroyed outside the lock: the awaiting frames it owns may start other transfers' clean-up.
    }
  }

  std::mutex m_mutex;
  std::vector<std::weak_ptr<PendingCompletion>> m_pending;
  std::size_t m_live_after_prune = 0;
};

struct Transfer {
  std::uint64_t id = 0;
  HttpRequest request;
  EasyHandle easy;
  HeaderList header_list;
  std::shared_ptr<PendingCompletion> completion;

  HttpResponse response;
  char errbuf[CURL_ERROR_SIZE] = {0};
  // The blank line after a final (non-1xx) status arrived: from here on, failures are body failures.
  bool headers_done = false;
  bool aborted_by_sink = false;
  bool head_reported = false;
  std::string abort_reason;
  std::uint64_t received = 0;
  std::optional<std::uint64_t> total;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: a redirect hop or an interim 1xx reply starts over.
    t->response.headers.clear();
    t->headers_done = false;
    auto sp = line.find(' ');
    t->response.status =
        sp == std::string_view::npos ? 0 : std::atol(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  std::string_view trimmed = trim(line);
  if (trimmed.empty()) {
    if (t->response.status >= 200) t->headers_done = true;
    return size * n;
  }
  auto colon = trimmed.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name(trim(trimmed.substr(0, colon)));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  t->response.headers[name] = std::string(trim(trimmed.substr(colon + 1)));
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view chunk(data, size * n);
  if (t->received == 0 && !t->total) {
    curl_off_t len = -1;
    if (curl().easy_getinfo(t->easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
      t->total = static_cast<std::uint64_t>(len);
  }
  t->received += chunk.size();
  try {
    if (!t->head_reported) {
      t->head_reported = true;
      if (t->request.on_response_head &&
          !t->request.on_response_head(t->response.status, t->response.headers)) {
        t->aborted_by_sink = true;
        t->abort_reason = "the head callback stopped the transfer";
        return 0;
      }
    }
    if (t->request.on_body_chunk) {
      if (!t->request.on_body_chunk(chunk)) {
        t->aborted_by_sink = true;
        t->abort_reason = "the body sink stopped the transfer";
        return 0;
      }
    } else {
      t->response.body.append(chunk);
    }
    if (t->request.on_progress) t->request.on_progress(t->received, t->total);
  } catch (const std::exception& e) {
    t->aborted_by_sink = true;
    t->abort_reason = e.what();
    return 0;
  } catch (...) {
    t->aborted_by_sink = true;
    t->abort_reason = "the body sink failed";
    return 0;
  }
  return size * n;
}

Result<void> configure(Transfer& t) {
  CURL* h = curl().easy_init();
  if (!h) return err("could not create a transfer");
  t.easy.reset(h);
  const HttpRequest& r = t.request;
  curl().easy_setopt(h, CURLOPT_URL, r.url.c_str());
  curl().easy_setopt(h, CURLOPT_PRIVATE, &t);
  curl().easy_setopt(h, CURLOPT_ERRORBUFFER, t.errbuf);
  curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
  curl().easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  curl().easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  curl().easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (r.timeout) curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout->count()));
  if (r.connect_timeout)
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connect_timeout->count()));

  if (r.method == "GET") {
    curl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl().easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (r.method != "POST") {
    curl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (r.body || r.method == "POST") {
    // The body lives in the transfer's own request until the transfer ends.
    const char* data = r.body ? r.body->data() : "";
    curl_off_t size = r.body ? static_cast<curl_off_t>(r.body->size()) : 0;
    curl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
    curl().easy_setopt(h, CURLOPT_POSTFIELDS, data);
  }

  // The headers go out as given: curl's own Expect and form Content-Type are not ours to add.
  curl_slist* list = nullptr;
  bool has_content_type = false;
  auto append = [&](const std::string& line) -> bool {
    curl_slist* next = curl().slist_append(list, line.c_str());
    if (!next) return false;
    list = next;
    return true;
  };
  bool ok = true;
  for (const auto& [name, value] : r.headers) {
    // A line break in a value taken from outside would smuggle further headers into the request.
    if (name.empty() || name.find_first_of(":\r\n", 0) != std::string::npos ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      curl().slist_free_all(list);
      return err(fmt::format("invalid header `{}`", name));
    }
    std::string lower = name;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "content-type") has_content_type = true;
    // "Name;" is curl's way of sending a header with an empty value.
    ok = ok && append(value.empty() ? name + ";" : name + ": " + value);
  }
  ok = ok && append("Expect:");
  if (!has_content_type) ok = ok && append("Content-Type:");
  t.header_list.reset(list);
  if (!ok) return err("could not build the request headers");
  curl().easy_setopt(h, CURLOPT_HTTPHEADER, list);
  return {};
}

// The one thread that drives every transfer through a curl multi handle.
class CurlEngine {
 public:
  static CurlEngine& instance() {
    static CurlEngine engine;
    return engine;
  }

  void submit(std::unique_ptr<Transfer> t) {
    if (!m_multi) {
      t->completion->complete(HttpError{HttpErrorKind::Network, curl_library().error()});
      return;
    }
    {
      std::lock_guard lock(m_mutex);
      m_incoming.push_back(std::move(t));
    }
    curl().multi_wakeup(m_multi);
  }

  void cancel(std::uint64_t id) {
    if (!m_multi) return;
    {
      std::lock_guard lock(m_mutex);
      m_cancels.push_back(id);
    }
    curl().multi_wakeup(m_multi);
  }

  std::uint64_t next_id() { return ++m_last_id; }

 private:
  CurlEngine() {
    if (!curl_library()) {
      spdlog::error("[http] {}", curl_library().error());
      return;
    }
    curl().global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl().multi_init();
    m_thread = std::thread([this] { loop(); });
  }

  ~CurlEngine() {
    if (!m_multi) return;
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    curl().multi_wakeup(m_multi);
    if (m_thread.joinable()) m_thread.join();
    curl().multi_cleanup(m_multi);
  }

  void loop() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> incoming;
      std::vector<std::uint64_t> cancels;
      {
        std::lock_guard lock(m_mutex);
        if (m_stopping) break;
        incoming.swap(m_incoming);
        cancels.swap(m_cancels);
      }
      for (auto& t : incoming) start(std::move(t));
      for (auto id : cancels) {
        auto it = m_active.find(id);
        if (it != m_active.end())
          finish(it->second.get(), HttpError{HttpErrorKind::Aborted, "the request was cancelled"});
      }
      int running = 0;
      curl().multi_perform(m_multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl().multi_info_read(m_multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        if (t) done(t, msg->data.result);
      }
      curl().multi_poll(m_multi, nullptr, 0, 1000, nullptr);
    }
    // At exit nobody may be left to resume: the awaiting runtimes may already be gone.
    for (auto& [id, t] : m_active) {
      curl().multi_remove_handle(m_multi, t->easy.get());
      t->completion->abandon();
    }
    m_active.clear();
    std::lock_guard lock(m_mutex);
    for (auto& t : m_incoming) t->completion->abandon();
    m_incoming.clear();
  }

  void start(std::unique_ptr<Transfer> t) {
    Transfer* raw = t.get();
    if (auto ok = configure(*raw); !ok) {
      raw->completion->complete(HttpError{HttpErrorKind::Network, ok.error()});
      return;
    }
    if (curl().multi_add_handle(m_multi, raw->easy.get()) != CURLM_OK) {
      raw->completion->complete(HttpError{HttpErrorKind::Network, "could not start the transfer"});
      return;
    }
    m_active.emplace(raw->id, std::move(t));
  }

  void done(Transfer* t, CURLcode code) {
    if (code == CURLE_OK) {
      long status = 0;
      curl().easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
      t->response.status = status;
      finish(t, std::move(t->response));
      return;
    }
    std::string reason = t->errbuf[0] ? std::string(t->errbuf) : std::string(curl().easy_strerror(code));
    if (t->aborted_by_sink) {
      finish(t, HttpError{HttpErrorKind::Aborted, t->abort_reason});
    } else if (t->headers_done) {
      finish(t, HttpError{HttpErrorKind::Body, reason, t->response.status});
    } else {
      finish(t, HttpError{HttpErrorKind::Network, reason});
    }
  }

  void finish(Transfer* t, HttpOutcome outcome) {
    auto it = m_active.find(t->id);
    if (it == m_active.end()) return;
    std::unique_ptr<Transfer> owned = std::move(it->second);
    m_active.erase(it);
    curl().multi_remove_handle(m_multi, owned->easy.get());
    owned->completion->complete(std::move(outcome));
  }

  CURLM* m_multi = nullptr;
  std::thread m_thread;
  std::mutex m_mutex;
  bool m_stopping = false;
  std::deque<std::unique_ptr<Transfer>> m_incoming;
  std::vector<std::uint64_t> m_cancels;
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> m_active;
  std::atomic<std::uint64_t> m_last_id{0};
};

struct CancelTransfer {
  std::uint64_t id;
  void operator()(asio::cancellation_type type) const {
    if (type != asio::cancellation_type::none) CurlEngine::instance().cancel(id);
  }
};

}  // namespace

HttpClient::HttpClient() {
  (void)CurlEngine::instance();
}

asio::awaitable<HttpOutcome> HttpClient::send(HttpRequest request) {
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(HttpOutcome)>(
      [](auto handler, HttpRequest req) {
        auto& engine = CurlEngine::instance();
        auto t = std::make_unique<Transfer>();
        t->id = engine.next_id();
        t->request = std::move(req);
        // A cancelled awaiter (a race with a timer, say) ends the transfer rather than waiting it out.
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) slot.template emplace<CancelTransfer>(CancelTransfer{t->id});
        auto context_executor = asio::get_associated_executor(handler);
        t->completion = std::make_shared<PendingCompletion>();
        t->completion->completion.emplace(std::move(handler));
        asio::use_service<AwaitedTransfers>(asio::query(context_executor, asio::execution::context))
            .add(t->completion);
        engine.submit(std::move(t));
      },
      asio::use_awaitable, std::move(request));
}

}  // namespace tressival::support
