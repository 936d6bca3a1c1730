#pragma once

#include <filesystem>
#include <string>

#include "support/json.hpp"
#include "support/result.hpp"

namespace deskshell {

using tressival::Json;

// Test runs fix how a print is answered, apart from the other dialogs so that those can still be shown;
// unset, the print follows the dialogs' fixed answer (kDialogAnswerEnv), and with neither the print dialog
// asks the user.
inline constexpr const char* kPrintAnswerEnv = "TRESSIVAL_PRINT_ANSWER";

// What the page hears when its print has ended: "print-finished" {}, or "print-failed" {error, cancelled}.
inline constexpr const char* kPrintFinishedEvent = "print-finished";
inline constexpr const char* kPrintFailedEvent = "print-failed";

enum class PrintRoute {
  Dialog,          // the print dialog asks
  Cancel,          // nothing is printed, as if the dialog was cancelled
  DefaultPrinter,  // the default printer, default settings, no dialog
  File,            // a PDF file at `file`, no dialog
};

struct PrintAnswer {
  PrintRoute route = PrintRoute::Dialog;
  std::filesystem::path file;
};

// The print answer from the two settings (either may be null): "ok"/"yes", "cancel"/"no" or an absolute
// path. Anything else is refused, so that a test run never prints where it did not mean to.
tressival::Result<PrintAnswer> print_answer_from(const char* print_answer, const char* dialog_answer);
tressival::Result<PrintAnswer> print_answer_from_env();

struct PrintOutcome {
  const char* event;
  Json payload;
};

PrintOutcome print_finished();
PrintOutcome print_failed(std::string error);
PrintOutcome print_cancelled();

}  // namespace deskshell
