#include "deskshell/gtk/printing.hpp"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <string>

#include "deskshell/plugins/fixed_answer_dialogs.hpp"

namespace deskshell::gtk {
namespace {

// Printing to a file goes through GTK's own file printer.
constexpr const char* kFilePrinter = "Print to File";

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

gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  const char* answer = std::getenv(kDialogAnswerEnv);
  if (!answer) return FALSE;  // WebKit shows the print dialog itself
  const std::string fixed = answer;
  if (fixed == "cancel" || fixed == "no") {
    spdlog::info("[window] Printing cancelled by the fixed dialog answer");
    return TRUE;
  }
  const bool to_file = !fixed.empty() && fixed.front() == '/';
  if (to_file) print_to_pdf(operation, fixed);
  spdlog::info("[window] Printing without a dialog to {}",
               to_file ? fixed : std::string("the default printer"));
  // The operation lives until it has finished.
  g_object_ref(operation);
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer) {
                     spdlog::warn("[window] Printing failed: {}",
                                  e && e->message ? e->message : "unknown error");
                   }),
                   nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer) {
                     spdlog::info("[window] Printing finished");
                     g_object_unref(op);
                   }),
                   nullptr);
  webkit_print_operation_print(operation);
  return TRUE;
}

}  // namespace

void handle_printing(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(&on_print), nullptr);
}

}  // namespace deskshell::gtk
