/*
 * Checks what the shell does with an address a page wants to open: load it, save it as a download
 * or block it. The verdict depends on the address, on whether it would open a new window, and on
 * the program's own origin.
 */
#include "deskshell/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <string>

namespace deskshell {
namespace {

constexpr const char* kOwnOrigin = "tressival://localhost";

// Scheme and host are matched without regard to case. The kind outranks the address, so even our
// own page is blocked in a new window.
TEST(NavigationVerdict, LoadsOwnPagesSavesOwnDataAndRefusesTheRest) {
  using enum NavigationVerdict;
  using enum NavigationKind;
  const struct {
    std::string uri;
    NavigationKind kind;
    NavigationVerdict expected;
  } cases[] = {
      {"tressival://localhost/", SameView, Load},
      {"tressival://localhost/listings?tab=mls", SameView, Load},
      {"TRESSIVAL://LOCALHOST/", SameView, Load},
      {"about:blank", SameView, Load},
      {"about:srcdoc", SameView, Load},
      {"blob:tressival://localhost/6b1f2f6e-0d4c-4b8e-9b2a-1f0c2d3e4f50", SameView, Download},
      // Someone else's blob, or one that only looks like ours.
      {"blob:https://example.invalid/6b1f2f6e", SameView, Block},
      {"blob:tressival://localhost.example.invalid/6b1f2f6e", SameView, Block},
      {"blob:", SameView, Block},
      {"data:text/csv;charset=utf-8,a,b", SameView, Block},
      {"data:text/html,<p>not ours</p>", SameView, Block},
      {"https://example.invalid/elsewhere", SameView, Block},
      {"tressival://localhost.example.invalid/", SameView, Block},
      {"file:///etc/passwd", SameView, Block},
      // No new windows, whatever they would show.
      {"tressival://localhost/", NewWindow, Block},
      {"blob:tressival://localhost/6b1f2f6e", NewWindow, Block},
      {"https://example.invalid/popup", NewWindow, Block},
  };
  for (const auto& c : cases)
    EXPECT_EQ(navigation_verdict(c.uri, c.kind, kOwnOrigin), c.expected)
        << c.uri << (c.kind == NewWindow ? " (new window)" : "");
}

}  // namespace
}  // namespace deskshell
