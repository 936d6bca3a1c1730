#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "local_ai/discovery.hpp"
#include "local_ai/local_ai_error.hpp"
#include "local_ai/model_family.hpp"
#include "local_ai/model_loader.hpp"
#include "local_ai/records.hpp"
#include "local_ai/token_loop.hpp"
#include "support/runtime.hpp"

namespace tressival::local_ai {

// The one engine slot: at most one loaded model.
struct EngineSlot {
  std::optional<LoadedModel> model;
};

// The on-device engine: one thread owns the slot and runs every job on it, first come, first served. That
// queue is the engine's lock: a load, a generation, an unload or a status read waits for the jobs queued
// before it. All inference runs on this one thread, so llama.cpp's OpenMP workers are kept for one caller
// only.
class LocalEngine {
 public:
  LocalEngine();
  ~LocalEngine();
  LocalEngine(const LocalEngine&) = delete;
  LocalEngine& operator=(const LocalEngine&) = delete;

  // The process-wide engine, created on first use and never freed.
  static LocalEngine& global();

  // Runs `job(slot)` on the engine thread and resumes the awaiting coroutine on its own executor. An
  // exception thrown by the job is rethrown in the awaiting coroutine.
  // g++ 12 destroys a lambda temporary that stands in a co_await expression twice when it holds captures
  // with destructors, so callers name their job first and hand it over with std::move.
  template <class F>
  auto run(F&& job) -> asio::awaitable<std::invoke_result_t<std::decay_t<F>&, EngineSlot&>>;

  // The same for plain threads (tools and benchmarks).
  template <class F>
  auto run_blocking(F job) -> std::invoke_result_t<F&, EngineSlot&>;

 private:
  struct Job {
    virtual ~Job() = default;
    virtual void run(EngineSlot& slot) = 0;
  };
  template <class F>
  struct JobOf : Job {
    explicit JobOf(F f) : fn(std::move(f)) {}
    void run(EngineSlot& slot) override { fn(slot); }
    F fn;
  };

  void post(std::unique_ptr<Job> job);
  void work();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::unique_ptr<Job>> m_queue;
  bool m_stopping = false;
  EngineSlot m_slot;  // touched only by the engine thread
  std::thread m_thread;
};

template <class F>
auto LocalEngine::run(F&& job_ref) -> asio::awaitable<std::invoke_result_t<std::decay_t<F>&, EngineSlot&>> {
  using Fn = std::decay_t<F>;
  using R = std::invoke_result_t<Fn&, EngineSlot&>;
  static_assert(!std::is_void_v<R>, "engine jobs answer a value");
  Fn job(std::forward<F>(job_ref));
  auto ex = co_await asio::this_coro::executor;
  // Named, not a temporary of the co_await expression (see above).
  auto initiation = [this, ex, &job](auto handler) mutable {
    auto body = [ex, job = std::move(job), handler = std::move(handler)](EngineSlot& slot) mutable {
      std::exception_ptr failure;
      std::optional<R> result;
      try {
        result.emplace(job(slot));
      } catch (...) {
        failure = std::current_exception();
      }
      asio::post(ex, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
        std::move(handler)(failure, std::move(result));
      });
    };
    post(std::make_unique<JobOf<decltype(body)>>(std::move(body)));
  };
  std::optional<R> value =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<R>)>(
          std::move(initiation), asio::use_awaitable);
  co_return std::move(*value);
}

template <class F>
auto LocalEngine::run_blocking(F job) -> std::invoke_result_t<F&, EngineSlot&> {
  using R = std::invoke_result_t<F&, EngineSlot&>;
  std::promise<R> done;
  auto future = done.get_future();
  auto body = [&done, &job](EngineSlot& slot) {
    try {
      done.set_value(job(slot));
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  };
  post(std::make_unique<JobOf<decltype(body)>>(std::move(body)));
  return future.get();
}

// What the engine holds, read in one job.
struct EngineSnapshot {
  bool model_loaded = false;
  std::optional<ModelFamily> family;
};

// Keeps the model in the slot when its path (compared component by component) and family are the
// discovered ones; otherwise loads the file and only then frees the previous model. A failed load leaves the
// slot as it was. Answers the family now in the slot.
asio::awaitable<LocalResult<ModelFamily>> load_into_engine(LocalEngine& engine, DiscoveredModel model);

// Discovers the model in `models_dir` and loads it unless that model is already in the slot.
asio::awaitable<LocalResult<ModelFamily>> ensure_model_loaded(LocalEngine& engine, std::filesystem::path models_dir);

// One generation on the model in the slot; "model not loaded" when it is empty. Never loads a model.
asio::awaitable<LocalResult<std::string>> generate_locked(LocalEngine& engine, std::string prompt,
                                                          GenerateOptions options);

// Frees the slot's model, if any.
asio::awaitable<bool> unload_model(LocalEngine& engine);

asio::awaitable<EngineSnapshot> engine_snapshot(LocalEngine& engine);

// The slot's steps, for jobs that combine them; they run on the engine thread.
LocalResult<ModelFamily> load_into_slot(EngineSlot& slot, const DiscoveredModel& model);
LocalResult<ModelFamily> ensure_loaded_in_slot(EngineSlot& slot, const std::filesystem::path& models_dir);

}  // namespace tressival::local_ai
