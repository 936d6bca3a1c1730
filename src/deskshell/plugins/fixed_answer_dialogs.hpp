#pragma once

#include <memory>
#include <optional>
#include <string>

#include "deskshell/services.hpp"

namespace deskshell {

// Test runs answer every dialog with one fixed choice instead of showing it.
inline constexpr const char* kDialogAnswerEnv = "TRESSIVAL_DIALOG_ANSWER";

// "ok"/"yes": confirmations true, pickers cancelled; "cancel"/"no": false and cancelled; an absolute
// path: confirmations true and every picker answers that path. Anything else is refused.
Result<std::shared_ptr<Dialogs>> make_fixed_answer_dialogs(const std::string& answer);

// The fixed-answer dialogs when the environment asks for them; an unreadable value is reported so a
// test run never shows a real dialog by mistake.
std::optional<Result<std::shared_ptr<Dialogs>>> fixed_answer_dialogs_from_env();

}  // namespace deskshell
