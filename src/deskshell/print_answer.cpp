/*
 * Turns the print and dialog settings into a print route, and builds the event and payload that
 * report how a print ended. The choice depends only on the two arguments of print_answer_from, so
 * it can be tried without changing the environment; print_answer_from_env passes in the real
 * values.
 */
#include "deskshell/print_answer.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "deskshell/plugins/fixed_answer_dialogs.hpp"

namespace deskshell {

using tressival::err;

tressival::Result<PrintAnswer> print_answer_from(const char* print_answer, const char* dialog_answer) {
  // The print setting wins as soon as it is set, even to empty text: "" with a dialog answer of
  // "ok" is refused under the name kPrintAnswerEnv.
  const char* setting = print_answer ? kPrintAnswerEnv : kDialogAnswerEnv;
  const char* value = print_answer ? print_answer : dialog_answer;
  if (!value) return PrintAnswer{};
  const std::string answer = value;
  if (answer == "ok" || answer == "yes") return PrintAnswer{PrintRoute::DefaultPrinter, {}};
  if (answer == "cancel" || answer == "no") return PrintAnswer{PrintRoute::Cancel, {}};
  if (!answer.empty() && answer.front() == '/')
    return PrintAnswer{PrintRoute::File, std::filesystem::path(answer)};
  return err(fmt::format("{} must be ok, yes, cancel, no or an absolute path, not \"{}\"", setting, answer));
}

tressival::Result<PrintAnswer> print_answer_from_env() {
  return print_answer_from(std::getenv(kPrintAnswerEnv), std::getenv(kDialogAnswerEnv));
}

PrintOutcome print_finished() {
  return {kPrintFinishedEvent, Json::object()};
}

PrintOutcome print_failed(std::string error) {
  return {kPrintFailedEvent, Json{{"error", std::move(error)}, {"cancelled", false}}};
}

// Shares its event with print_failed, so the page tells the two apart by `cancelled`.
PrintOutcome print_cancelled() {
  return {kPrintFailedEvent, Json{{"error", "the print was cancelled"}, {"cancelled", true}}};
}

}  // namespace deskshell
