// GTK's native dialogs. Each runs on the main thread without blocking it; its answer is handed back
// once, when the dialog closes.

#include <gtk/gtk.h>

#include "deskshell/gtk/desktop_backends.hpp"
#include "deskshell/gtk/main_loop.hpp"

namespace deskshell {
namespace {

using Path = std::optional<std::filesystem::path>;

struct ChooserCall {
  GtkFileChooserNative* chooser;
  std::function<void(Path)> done;
};

void run_chooser(std::string title, GtkFileChooserAction action, std::optional<Dialogs::FileFilter> filter,
                 Path default_path, std::function<void(Path)> done) {
  gtk::post_to_main([title = std::move(title), action, filter = std::move(filter),
                     default_path = std::move(default_path), done = std::move(done)]() mutable {
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "_Save"
                         : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                           : "_Open";
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(title.c_str(), nullptr, action, accept, "_Cancel");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    if (filter) {
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter->name.c_str());
      for (const auto& ext : filter->extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(fc, f);
    }
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
      if (default_path) {
        if (default_path->has_parent_path())
          gtk_file_chooser_set_current_folder(fc, default_path->parent_path().c_str());
        gtk_file_chooser_set_current_name(fc, default_path->filename().c_str());
      }
    }
    auto* call = new ChooserCall{chooser, std::move(done)};
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* call = static_cast<ChooserCall*>(data);
                       Path picked;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           picked = std::filesystem::path(name);
                           g_free(name);
                         }
                       }
                       auto done = std::move(call->done);
                       g_object_unref(call->chooser);
                       delete call;
                       done(std::move(picked));
                     }),
                     call);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  });
}

class GtkDialogs final : public Dialogs {
 public:
  void pick_folder(std::string title, std::function<void(Path)> done) override {
    run_chooser(std::move(title), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, std::nullopt, std::nullopt,
                std::move(done));
  }
  void pick_file(std::string title, std::optional<FileFilter> filter,
                 std::function<void(Path)> done) override {
    run_chooser(std::move(title), GTK_FILE_CHOOSER_ACTION_OPEN, std::move(filter), std::nullopt,
                std::move(done));
  }
  void pick_save(std::string title, std::optional<FileFilter> filter, Path default_path,
                 std::function<void(Path)> done) override {
    run_chooser(std::move(title), GTK_FILE_CHOOSER_ACTION_SAVE, std::move(filter), std::move(default_path),
                std::move(done));
  }
  void confirm(std::string title, std::string message, std::function<void(bool)> done) override {
    message_box(MessageBox{std::move(title), std::move(message), Kind::Info, Buttons::OkCancel, {}, {}},
                std::move(done));
  }
  void message_box(MessageBox box, std::function<void(bool)> done) override {
    gtk::post_to_main([box = std::move(box), done = std::move(done)]() mutable {
      const GtkMessageType type = box.kind == Kind::Error      ? GTK_MESSAGE_ERROR
                                  : box.kind == Kind::Warning  ? GTK_MESSAGE_WARNING
                                  : box.buttons == Buttons::Ok ? GTK_MESSAGE_INFO
                                                               : GTK_MESSAGE_QUESTION;
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                                 box.message.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
      if (box.buttons == Buttons::YesNo) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.cancel_label.value_or("_No").c_str(), GTK_RESPONSE_NO);
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.value_or("_Yes").c_str(), GTK_RESPONSE_YES);
      } else if (box.buttons == Buttons::OkCancel) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.cancel_label.value_or("_Cancel").c_str(),
                              GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      }
      const bool always_yes = box.buttons == Buttons::Ok;
      auto* heap = new std::function<void(bool)>(std::move(done));
      g_object_set_data(G_OBJECT(dialog), "always-yes", GINT_TO_POINTER(always_yes ? 1 : 0));
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
                         auto* done = static_cast<std::function<void(bool)>*>(data);
                         const bool yes = g_object_get_data(G_OBJECT(dlg), "always-yes") ||
                                          response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                         auto answer = std::move(*done);
                         delete done;
                         gtk_widget_destroy(GTK_WIDGET(dlg));
                         answer(yes);
                       }),
                       heap);
      gtk_widget_show_all(dialog);
    });
  }
};

}  // namespace

std::shared_ptr<Dialogs> make_gtk_dialogs() {
  return std::make_shared<GtkDialogs>();
}

}  // namespace deskshell
