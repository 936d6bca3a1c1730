/*
 * Checks how two settings decide where a print goes without asking the user, and what the page is
 * told afterwards. print_answer_from turns the settings into a route, with a file path where one
 * applies, or into an error. The outcome helpers build the event name and payload for the page.
 */
#include "deskshell/print_answer.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace deskshell {
namespace {

// A print setting that is present decides alone, even when empty or unreadable. Only a null one
// lets the dialog setting speak, and with both null the real dialog is shown. Words are
// case-sensitive and paths must be absolute, so "YES" and "card.pdf" are refused.
TEST(PrintAnswer, ThePrintSettingComesFirstThenTheDialogs) {
  const struct {
    const char* print;
    const char* dialog;
    std::optional<PrintRoute> route;  // none: refused
    const char* file;
  } cases[] = {
      {nullptr, nullptr, PrintRoute::Dialog, ""},
      {nullptr, "yes", PrintRoute::DefaultPrinter, ""},
      {nullptr, "ok", PrintRoute::DefaultPrinter, ""},
      {nullptr, "no", PrintRoute::Cancel, ""},
      {nullptr, "cancel", PrintRoute::Cancel, ""},
      {nullptr, "/tmp/picked.csv", PrintRoute::File, "/tmp/picked.csv"},
      // A run that confirms every dialog can still print to a file of its own.
      {"/tmp/card.pdf", "yes", PrintRoute::File, "/tmp/card.pdf"},
      {"cancel", "yes", PrintRoute::Cancel, ""},
      {"ok", "/tmp/picked.csv", PrintRoute::DefaultPrinter, ""},
      {"", nullptr, std::nullopt, ""},
      {"card.pdf", nullptr, std::nullopt, ""},
      {"YES", nullptr, std::nullopt, ""},
      {nullptr, "maybe", std::nullopt, ""},
      // A print setting that cannot be read is refused, not passed over for the dialogs' answer.
      {"print it", "yes", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const std::string name =
        std::string(c.print ? c.print : "(unset)") + " / " + (c.dialog ? c.dialog : "(unset)");
    auto answer = print_answer_from(c.print, c.dialog);
    ASSERT_EQ(answer.ok(), c.route.has_value()) << name;
    // A refused answer holds no route or file to compare.
    if (!answer) continue;
    EXPECT_EQ(answer->route, *c.route) << name;
    EXPECT_EQ(answer->file, std::filesystem::path(c.file)) << name;
  }
}

// Both settings accept the same words, so the message has to say which one held the bad value.
TEST(PrintAnswer, ARefusalNamesTheSettingThatHoldsIt) {
  EXPECT_EQ(print_answer_from("card.pdf", "yes").error(),
            "TRESSIVAL_PRINT_ANSWER must be ok, yes, cancel, no or an absolute path, not \"card.pdf\"");
  EXPECT_EQ(print_answer_from(nullptr, "maybe").error(),
            "TRESSIVAL_DIALOG_ANSWER must be ok, yes, cancel, no or an absolute path, not \"maybe\"");
}

// Cancelling shares the "print-failed" event with real failures, and the cancelled flag tells them
// apart.
TEST(PrintOutcome, ThePageHearsWhichWayThePrintEnded) {
  const struct {
    PrintOutcome outcome;
    const char* event;
    Json payload;
  } cases[] = {
      {print_finished(), "print-finished", Json::object()},
      {print_failed("no printer"), "print-failed", Json{{"error", "no printer"}, {"cancelled", false}}},
      {print_cancelled(), "print-failed", Json{{"error", "the print was cancelled"}, {"cancelled", true}}},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(c.outcome.event, c.event);
    EXPECT_EQ(c.outcome.payload, c.payload) << c.event;
  }
}

}  // namespace
}  // namespace deskshell
