#include "deskshell/gtk/printing.hpp"

#include <spdlog/spdlog.h>

#include <optional>
#include <string>

#include "deskshell/print_answer.hpp"

namespace deskshell::gtk {
namespace {

// Printing to a file goes through GTK's own file printer.
constexpr const char* kFilePrinter = "Print to File";

// Where the outcome of a print goes: the page of one window. The shell's event bus outlives every window.
struct PrintTarget {
  EventBus* events;
  std::string label;
};

// One print from start to end. It lives as long as its operation, which holds it as object data, and
// keeps its own copy of the target so that a window closed meanwhile leaves nothing dangling.
struct PrintJob {
  PrintTarget target;
  std::optional<std::string> error;
  bool settled = false;
};

void settle(PrintJob& job, const PrintOutcome& outcome) {
  if (job.settled) return;
  job.settled = true;
  if (outcome.event == std::string(kPrintFinishedEvent)) {
    spdlog::info("[window] Printing finished");
  } else {
    spdlog::warn("[window] Printing did not finish: {}", outcome.payload.value("error", ""));
  }
  job.target.events->emit_to(job.target.label, outcome.event, outcome.payload);
}

void print_to_pdf(WebKitPrintOperation* operation, const std::string& path) {
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, kFilePrinter);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
  g_free(uri);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
}

PrintJob& start_job(WebKitPrintOperation* operation, const PrintTarget& target) {
  auto* job = new PrintJob{target, std::nullopt, false};
  g_object_set_data_full(
      G_OBJECT(operation), "deskshell-print-job", job, +[](gpointer p) { delete static_cast<PrintJob*>(p); });
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer p) {
                     static_cast<PrintJob*>(p)->error = e && e->message ? e->message : "unknown error";
                   }),
                   job);
  // Emitted after a failure too, so the outcome is told here, once.
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer p) {
                     auto* j = static_cast<PrintJob*>(p);
                     settle(*j, j->error ? print_failed(*j->error) : print_finished());
                     g_object_unref(op);
                   }),
                   job);
  return *job;
}

gboolean on_print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer data) {
  auto* target = static_cast<PrintTarget*>(data);
  // Held until it has finished; the signal's own reference ends with this handler.
  g_object_ref(operation);
  PrintJob& job = start_job(operation, *target);
  auto answer = print_answer_from_env();
  if (!answer) {
    settle(job, print_failed(answer.error()));
    g_object_unref(operation);
    return TRUE;
  }
  switch (answer->route) {
    case PrintRoute::Cancel:
      spdlog::info("[window] Printing cancelled by the fixed print answer");
      settle(job, print_cancelled());
      g_object_unref(operation);
      return TRUE;
    case PrintRoute::File:
      print_to_pdf(operation, answer->file.string());
      spdlog::info("[window] Printing without a dialog to {}", answer->file.string());
      webkit_print_operation_print(operation);
      return TRUE;
    case PrintRoute::DefaultPrinter:
      spdlog::info("[window] Printing without a dialog to the default printer");
      webkit_print_operation_print(operation);
      return TRUE;
    case PrintRoute::Dialog:
      break;
  }
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  // A print confirmed in the dialog goes on and ends in "finished"; a cancelled one never starts.
  if (webkit_print_operation_run_dialog(operation, parent) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    settle(job, print_cancelled());
    g_object_unref(operation);
  }
  return TRUE;
}

}  // namespace

void handle_printing(WebKitWebView* view, EventBus& events, std::string label) {
  auto* target = new PrintTarget{&events, std::move(label)};
  g_signal_connect_data(
      view, "print", G_CALLBACK(&on_print), target,
      +[](gpointer p, GClosure*) { delete static_cast<PrintTarget*>(p); }, GConnectFlags{});
}

}  // namespace deskshell::gtk
