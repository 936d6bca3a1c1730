#include "local_ai/engine.hpp"

namespace tressival::local_ai {
namespace fs = std::filesystem;

LocalEngine::LocalEngine() : m_thread([this] { work(); }) {}

LocalEngine::~LocalEngine() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
  m_slot.model.reset();
}

LocalEngine& LocalEngine::global() {
  // Never destroyed: the engine thread and the loaded model live until the process ends.
  static LocalEngine* engine = new LocalEngine();
  return *engine;
}

void LocalEngine::post(std::unique_ptr<Job> job) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void LocalEngine::work() {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping, and every queued job has run
      job = std::move(m_queue.front());
      m_queue.pop_front();
    }
    job->run(m_slot);
  }
}

LocalResult<ModelFamily> load_into_slot(EngineSlot& slot, const DiscoveredModel& model) {
  // lexically_normal makes "a//b" and "a/./b" the same path, as a comparison by components would.
  if (slot.model && slot.model->family == model.family &&
      slot.model->path.lexically_normal() == model.path.lexically_normal())
    return model.family;
  // The previous model stays loaded until the new one is in place, so a failed load keeps it.
  auto loaded = load_model_file(model);
  if (!loaded) return loaded.error();
  slot.model.reset();
  slot.model.emplace(std::move(*loaded));
  return model.family;
}

LocalResult<ModelFamily> ensure_loaded_in_slot(EngineSlot& slot, const fs::path& models_dir) {
  auto found = discover_model(models_dir);
  if (!found) return LocalAiError::no_model(path_text(models_dir));
  return load_into_slot(slot, *found);
}

// Jobs are named before they are awaited: g++ 12 destroys a lambda temporary with init-captures twice when
// it stands inside a co_await expression.
asio::awaitable<LocalResult<ModelFamily>> load_into_engine(LocalEngine& engine, DiscoveredModel model) {
  auto job = [model = std::move(model)](EngineSlot& slot) { return load_into_slot(slot, model); };
  co_return co_await engine.run(std::move(job));
}

asio::awaitable<LocalResult<ModelFamily>> ensure_model_loaded(LocalEngine& engine, fs::path models_dir) {
  auto found = discover_model(models_dir);
  if (!found) co_return LocalAiError::no_model(path_text(models_dir));
  co_return co_await load_into_engine(engine, std::move(*found));
}

asio::awaitable<LocalResult<std::string>> generate_locked(LocalEngine& engine, std::string prompt,
                                                          GenerateOptions options) {
  auto job = [prompt = std::move(prompt), options](EngineSlot& slot) -> LocalResult<std::string> {
    if (!slot.model) return LocalAiError::context_create("model not loaded");
    return run_token_loop(*slot.model, prompt, options);
  };
  co_return co_await engine.run(std::move(job));
}

asio::awaitable<bool> unload_model(LocalEngine& engine) {
  auto job = [](EngineSlot& slot) {
    const bool had = slot.model.has_value();
    slot.model.reset();
    return had;
  };
  co_return co_await engine.run(std::move(job));
}

asio::awaitable<EngineSnapshot> engine_snapshot(LocalEngine& engine) {
  auto job = [](EngineSlot& slot) {
    EngineSnapshot s;
    s.model_loaded = slot.model.has_value();
    if (slot.model) s.family = slot.model->family;
    return s;
  };
  co_return co_await engine.run(std::move(job));
}

}  // namespace tressival::local_ai
