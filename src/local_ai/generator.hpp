#pragma once

// What the on-device writing commands need of the engine, behind an interface so that their rules (fallbacks,
// a discarded translation, dropped variants) can be run on canned output.

#include <filesystem>
#include <string>
#include <vector>

#include "local_ai/model_family.hpp"
#include "local_ai/records.hpp"
#include "support/result.hpp"
#include "support/runtime.hpp"

namespace tressival::local_ai {

class LocalEngine;

struct ChatOutput {
  ModelFamily family;  // of the model that generated; its template wrapped the prompt
  std::string raw;     // as generated
};

class Generator {
 public:
  virtual ~Generator() = default;

  // The family of the model in the engine, loading the discovered one when the engine holds none.
  virtual asio::awaitable<Result<ModelFamily>> loaded_family() = 0;

  // One generation of `system` and `user` in the template of the model that generates; a prompt that leaves
  // no room for max_tokens in the context fails as too long. Loads the discovered model when the engine
  // holds none.
  virtual asio::awaitable<Result<ChatOutput>> chat(std::string system, std::string user,
                                                   GenerateOptions options) = 0;
};

// The real one: the process-wide engine (or any other) and the models folder it discovers in.
class EngineGenerator final : public Generator {
 public:
  EngineGenerator(LocalEngine& engine, std::filesystem::path models_dir)
      : m_engine(engine), m_models_dir(std::move(models_dir)) {}

  asio::awaitable<Result<ModelFamily>> loaded_family() override;
  asio::awaitable<Result<ChatOutput>> chat(std::string system, std::string user,
                                           GenerateOptions options) override;

 private:
  LocalEngine& m_engine;
  std::filesystem::path m_models_dir;
};

}  // namespace tressival::local_ai
