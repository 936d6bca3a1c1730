/*
 * Answers dialog requests from a yes/no flag and an optional path fixed at construction, without
 * showing anything. The environment variable's text is mapped to that pair; confirmations then get
 * the flag and pickers get the path. Each callback runs before the dialog call returns, so a
 * caller must be ready for its answer at once.
 */
#include "deskshell/plugins/fixed_answer_dialogs.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace deskshell {

using tressival::err;

namespace {

class FixedAnswerDialogs final : public Dialogs {
 public:
  FixedAnswerDialogs(bool yes, std::optional<std::filesystem::path> path)
      : m_yes(yes), m_path(std::move(path)) {}

  void pick_folder(std::string, std::function<void(std::optional<std::filesystem::path>)> done) override {
    done(m_path);
  }
  void pick_file(std::string, std::optional<FileFilter>,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    done(m_path);
  }
  void pick_save(std::string, std::optional<FileFilter>, std::optional<std::filesystem::path>,
                 std::function<void(std::optional<std::filesystem::path>)> done) override {
    done(m_path);
  }
  void confirm(std::string, std::string, std::function<void(bool)> done) override { done(m_yes); }
  void message_box(MessageBox box, std::function<void(bool)> done) override {
    // A box with only an Ok button offers nothing to decline, so it reports true even when the
    // answer is "cancel".
    done(box.buttons == Buttons::Ok || m_yes);
  }

 private:
  bool m_yes;
  std::optional<std::filesystem::path> m_path;
};

}  // namespace

Result<std::shared_ptr<Dialogs>> make_fixed_answer_dialogs(const std::string& answer) {
  if (answer == "ok" || answer == "yes")
    return std::shared_ptr<Dialogs>(std::make_shared<FixedAnswerDialogs>(true, std::nullopt));
  if (answer == "cancel" || answer == "no")
    return std::shared_ptr<Dialogs>(std::make_shared<FixedAnswerDialogs>(false, std::nullopt));
  // The leading slash alone decides: "/tmp/a.txt" is taken whether or not it exists, while "a.txt"
  // is refused.
  if (!answer.empty() && answer.front() == '/')
    return std::shared_ptr<Dialogs>(
        std::make_shared<FixedAnswerDialogs>(true, std::filesystem::path(answer)));
  return err(fmt::format("{} must be ok, yes, cancel, no or an absolute path, not \"{}\"", kDialogAnswerEnv,
                         answer));
}

std::optional<Result<std::shared_ptr<Dialogs>>> fixed_answer_dialogs_from_env() {
  const char* v = std::getenv(kDialogAnswerEnv);
  // Unset gives none, but set and empty goes on to the parser and comes back as an error.
  if (!v) return std::nullopt;
  return make_fixed_answer_dialogs(v);
}

}  // namespace deskshell
