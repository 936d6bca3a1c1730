#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "support/result.hpp"

namespace deskshell {

using tressival::Result;

// The answer to one call from the page: the value as JSON text, or the error text.
using Reply = Result<std::string>;

// Answers a call exactly once, from any thread. Copies share one call; later answers are ignored, and a
// call whose last copy goes away unanswered is answered with an error, so the page never waits forever.
class Responder {
 public:
  explicit Responder(std::function<void(Reply)> deliver);

  void operator()(Reply reply) const;
  bool answered() const;

 private:
  struct State {
    std::function<void(Reply)> deliver;
    std::atomic<bool> done{false};
    ~State();
  };
  std::shared_ptr<State> m_state;
};

}  // namespace deskshell
