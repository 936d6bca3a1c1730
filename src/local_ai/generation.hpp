#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "local_ai/engine.hpp"
#include "local_ai/records.hpp"
#include "local_ai/results.hpp"
#include "support/result.hpp"
#include "support/runtime.hpp"

namespace tressival::app {
class AppHandle;
}

namespace tressival::local_ai {

// The shared path of the on-device text commands: the switch, the model (discovered and loaded when the
// engine holds none), the family's chat template, one generation, the stripped text beside the raw one.
asio::awaitable<Result<LocalGenerateResult>> run_local_generation(std::shared_ptr<app::AppHandle> app,
                                                                  std::string system, std::string user,
                                                                  GenerateOptions options);

// The same without the switch, on a given engine and models folder.
asio::awaitable<Result<LocalGenerateResult>> generate_chat(LocalEngine& engine, std::filesystem::path models_dir,
                                                           std::string system, std::string user,
                                                           GenerateOptions options);

}  // namespace tressival::local_ai
