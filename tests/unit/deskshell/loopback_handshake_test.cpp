/*
 * Checks which WebSocket upgrade requests the loopback server accepts, as a pure function of
 * target, Origin header, expected origin and token. A request passes only if path, token and
 * origin all match, so each refused row spoils one of them.
 */
#include <gtest/gtest.h>

#include "deskshell/loopback_server.hpp"

namespace deskshell {
namespace {

// The token may follow other parameters but must appear exactly once: even two correct copies are
// refused. Origins are compared as whole text, so "localhost", a trailing slash or another port
// fails.
TEST(LoopbackHandshake, OnlyTheExactOriginWithTheRunsToken) {
  const std::string origin = "http://127.0.0.1:4321";
  const std::string token = "0123456789abcdef";
  struct Case {
    const char* target;
    const char* origin;  // nullptr: no Origin header
    bool allowed;
  };
  const Case cases[] = {
      {"/__deskshell__/ws?token=0123456789abcdef", "http://127.0.0.1:4321", true},
      {"/__deskshell__/ws?x=1&token=0123456789abcdef", "http://127.0.0.1:4321", true},
      {"/__deskshell__/ws?token=0123456789abcdee", "http://127.0.0.1:4321", false},
      {"/__deskshell__/ws?token=0123456789abcdef0", "http://127.0.0.1:4321", false},
      {"/__deskshell__/ws?token=", "http://127.0.0.1:4321", false},
      {"/__deskshell__/ws", "http://127.0.0.1:4321", false},
      {"/__deskshell__/ws?token=0123456789abcdef&token=0123456789abcdef", "http://127.0.0.1:4321", false},
      {"/__deskshell__/ws?token=0123456789abcdef", nullptr, false},
      {"/__deskshell__/ws?token=0123456789abcdef", "", false},
      {"/__deskshell__/ws?token=0123456789abcdef", "http://localhost:4321", false},
      {"/__deskshell__/ws?token=0123456789abcdef", "http://127.0.0.1:4322", false},
      {"/__deskshell__/ws?token=0123456789abcdef", "http://127.0.0.1:4321/", false},
      {"/__deskshell__/ws?token=0123456789abcdef", "https://127.0.0.1:4321", false},
      {"/__deskshell__/ws?token=0123456789abcdef", "null", false},
      {"/__deskshell__/wsx?token=0123456789abcdef", "http://127.0.0.1:4321", false},
      {"/other?token=0123456789abcdef", "http://127.0.0.1:4321", false},
  };
  for (const auto& c : cases) {
    const std::string o = c.origin ? c.origin : "";
    // A missing header is passed as a null pointer and an empty one as a pointer to "", so both
    // forms are covered.
    EXPECT_EQ(loopback_upgrade_allowed(c.target, c.origin ? &o : nullptr, origin, token), c.allowed)
        << c.target << " from " << (c.origin ? c.origin : "(none)");
  }
}

}  // namespace
}  // namespace deskshell
