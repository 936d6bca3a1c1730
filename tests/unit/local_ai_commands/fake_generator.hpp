#pragma once

// A generator with canned answers that records what the commands asked of it.

#include <deque>
#include <exception>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "local_ai/generator.hpp"

namespace tressival::testing {

struct ChatCall {
  std::string system;
  std::string user;
  local_ai::GenerateOptions options;
};

class FakeGenerator final : public local_ai::Generator {
 public:
  local_ai::ModelFamily family = local_ai::ModelFamily::QwenRealEstateV3;
  std::optional<std::string> load_error;    // no model can be loaded
  std::deque<Result<std::string>> outputs;  // raw outputs (or errors), one per chat, in order
  std::size_t context_chars = std::numeric_limits<std::size_t>::max();  // longest user message that fits
  std::vector<ChatCall> calls;
  int family_reads = 0;

  void say(std::string raw) { outputs.push_back(std::move(raw)); }

  asio::awaitable<Result<local_ai::ModelFamily>> loaded_family() override {
    ++family_reads;
    if (load_error) co_return err(*load_error);
    co_return family;
  }

  asio::awaitable<Result<local_ai::ChatOutput>> chat(std::string system, std::string user,
                                                     local_ai::GenerateOptions options) override {
    if (load_error) co_return err(*load_error);
    const bool fits = user.size() <= context_chars;
    calls.push_back({std::move(system), std::move(user), options});
    if (!fits) co_return err("Prompt too long: ~9999 tokens > 3396 budget. Reduce listing data.");
    if (outputs.empty()) co_return err("no canned output left");
    auto next = std::move(outputs.front());
    outputs.pop_front();
    if (!next) co_return std::move(next).take_error();
    co_return local_ai::ChatOutput{family, std::move(*next)};
  }
};

// Runs a coroutine to its end on a loop of its own.
template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> value;
  std::exception_ptr failure;
  auto body = [&value, task = std::move(task)]() mutable -> asio::awaitable<void> {
    value.emplace(co_await std::move(task));
  };
  asio::co_spawn(io, std::move(body), [&failure](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
  return std::move(*value);
}

}  // namespace tressival::testing
