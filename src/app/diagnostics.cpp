/*
 * Answers the two phase-2 diagnostic commands, in both cases with an error. The PHASE2_NATIVE
 * switch decides only which explanation the page gets, so turning it on changes the text and not
 * the outcome.
 */
#include "app/diagnostics.hpp"

#include <cstdlib>

#include "support/utf8.hpp"

namespace tressival::app {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Anything outside the four accepted words is off, including an unset variable, an empty text and
// invalid UTF-8. For example, " Yes\n" is trimmed to "Yes", lowered to "yes" and accepted, while
// "2" or "enabled" is not.
bool phase2_switch_value(const std::optional<std::string>& value) {
  if (!value || !support::is_valid_utf8(*value)) return false;
  std::string_view v = *value;
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
  std::string lower;
  // Only ASCII letters are lowered, so the result does not depend on the process locale.
  for (char c : v) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "1" || lower == "on" || lower == "yes" || lower == "true";
}

bool phase2_enabled() {
  const char* v = std::getenv("PHASE2_NATIVE");
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  return phase2_switch_value(v ? std::optional<std::string>(v) : std::nullopt);
}

std::string phase2_unavailable_text(bool enabled) {
  return enabled ? "Phase 2 Native path not compiled into this build (Plinth feature `phase2-native` is off)"
                 : "Phase 2 Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains "
                   "authoritative)";
}

asio::awaitable<CommandResult> run_diagnostic_v2(std::shared_ptr<app::AppHandle> app,
                                                 std::shared_ptr<app::AppState> state,
                                                 std::shared_ptr<extension_bridge::BridgeState> bridge) {
  (void)app;
  (void)state;
  (void)bridge;
  // The handle and both states are unused, but the table binds them, so a call made without a
  // managed state fails in the binding before it gets here.
  co_return err(phase2_unavailable_text(phase2_enabled()));
}

asio::awaitable<CommandResult> health_check_v2(std::shared_ptr<app::AppState> state,
                                               std::shared_ptr<extension_bridge::BridgeState> bridge) {
  (void)state;
  (void)bridge;
  co_return err(phase2_unavailable_text(phase2_enabled()));
}

}  // namespace tressival::app
