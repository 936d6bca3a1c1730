// GTK's native dialogs. Each runs on the main thread without blocking it; its answer is handed back
// once, when the dialog closes.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "deskshell/gtk/desktop_backends.hpp"
#include "deskshell/gtk/main_loop.hpp"

namespace deskshell {
namespace {

using Path = std::optional<std::filesystem::path>;

// Searches the widget tree depth first and stops at the first web view. A widget that is neither a
// web view nor a container ends its branch.
bool holds_web_view(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return true;
  if (!GTK_IS_CONTAINER(w)) return false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  bool found = false;
  for (GList* c = children; c && !found; c = c->next) found = holds_web_view(GTK_WIDGET(c->data));
  // The list is ours to free, but the widgets in it still belong to their container.
  g_list_free(children);
  return found;
}

// The shown window of the page: dialogs belong to it, so they open over it, centred, and go with it.
// None while it is hidden in the tray; the dialog is then centred on the screen.
GtkWindow* page_window() {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t && !found; t = t->next) {
    auto* w = GTK_WIDGET(t->data);
    // Dialogs are passed over, so one that is already open does not become the parent of the next.
    // The cheap tests come before the walk through the widget tree.
    if (!GTK_IS_DIALOG(w) && gtk_widget_get_visible(w) && holds_web_view(w)) found = GTK_WINDOW(w);
  }
  g_list_free(toplevels);
  return found;
}

// Each extension in either case: phone cameras write "IMG_0042.MOV".
std::string any_case_pattern(std::string_view extension) {
  // Builds a glob in which each ASCII letter becomes a two-character set and anything else stays
  // as it is: "mp4" gives "*.[mM][pP]4".
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

// Modal over the page's window and centred on it; centred on the screen when it is hidden.
void place_over_page(GtkWindow* dialog) {
  GtkWindow* parent = page_window();
  if (parent) {
    gtk_window_set_transient_for(dialog, parent);
    gtk_window_set_destroy_with_parent(dialog, TRUE);
  }
  gtk_window_set_modal(dialog, TRUE);
  gtk_window_set_position(dialog, parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
}

// GTK's own chooser rather than the portal's, so that it can be placed over the page.
void run_chooser(std::string title, GtkFileChooserAction action, std::optional<Dialogs::FileFilter> filter,
                 Path default_path, std::function<void(Path)> done) {
  // The arguments are moved into the closure because the caller returns before the dialog is made.
  // It is mutable so that the callback can be moved on again below.
  gtk::post_to_main([title = std::move(title), action, filter = std::move(filter),
                     default_path = std::move(default_path), done = std::move(done)]() mutable {
    const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE            ? "_Save"
                         : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "_Select"
                                                                           : "_Open";
    // The dialog is made without a parent; place_over_page sets one afterwards if the page's
    // window is showing.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
    place_over_page(GTK_WINDOW(dialog));
    GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog);
    // The new filter comes with a floating reference, which the chooser takes over, so there is
    // nothing to release here.
    if (filter) gtk_file_chooser_add_filter(fc, make_gtk_file_filter(*filter));
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
      if (default_path) {
        // A path such as "/data/out/list.csv" opens the chooser in "/data/out" with "list.csv"
        // filled in. A bare "list.csv" only fills in the name and leaves the folder to GTK.
        if (default_path->has_parent_path())
          gtk_file_chooser_set_current_folder(fc, default_path->parent_path().c_str());
        gtk_file_chooser_set_current_name(fc, default_path->filename().c_str());
      }
    }
    // A signal handler gets a single pointer as its data, so the callback moves to the heap and
    // the response handler deletes it.
    auto* heap = new std::function<void(Path)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       auto* done = static_cast<std::function<void(Path)>*>(data);
                       // Stays empty unless the user accepts and the chooser has a local file
                       // name, so cancelling and closing the dialog both answer with no path.
                       Path picked;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           picked = std::filesystem::path(name);
                           g_free(name);
                         }
                       }
                       // The callback is moved out, its heap copy freed and the dialog destroyed
                       // before the answer is given. The callback may thus open another dialog
                       // without this one still standing, and nothing here is used after it.
                       auto answer = std::move(*done);
                       delete done;
                       gtk_widget_destroy(GTK_WIDGET(d));
                       answer(std::move(picked));
                     }),
                     heap);
    gtk_widget_show_all(dialog);
  });
}

// Keeps no state of its own: the three pickers share run_chooser and differ in action, filter and
// default path, while confirm is a message box with fixed settings. The methods return before the
// user has answered.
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
    // The two empty fields at the end are the optional button labels, so the box shows its default
    // captions.
    message_box(MessageBox{std::move(title), std::move(message), Kind::Info, Buttons::OkCancel, {}, {}},
                std::move(done));
  }
  void message_box(MessageBox box, std::function<void(bool)> done) override {
    gtk::post_to_main([box = std::move(box), done = std::move(done)]() mutable {
      // The kind is tested first, so an error or a warning keeps its icon whatever its buttons
      // are. Otherwise a lone OK button makes it information, and a choice between two makes it a
      // question.
      const GtkMessageType type = box.kind == Kind::Error      ? GTK_MESSAGE_ERROR
                                  : box.kind == Kind::Warning  ? GTK_MESSAGE_WARNING
                                  : box.buttons == Buttons::Ok ? GTK_MESSAGE_INFO
                                                               : GTK_MESSAGE_QUESTION;
      // The message goes in as an argument to "%s", because the parameter is a printf format: a
      // text like "50% done" would otherwise be read as a conversion.
      GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, GTK_BUTTONS_NONE, "%s",
                                                 box.message.c_str());
      place_over_page(GTK_WINDOW(dialog));
      gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
      if (box.buttons == Buttons::YesNo) {
        // The underscore in a default label marks the next letter as the keyboard mnemonic. Labels
        // from the caller are read by the same rule.
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.cancel_label.value_or("_No").c_str(), GTK_RESPONSE_NO);
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.value_or("_Yes").c_str(), GTK_RESPONSE_YES);
      } else if (box.buttons == Buttons::OkCancel) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.cancel_label.value_or("_Cancel").c_str(),
                              GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      } else {
        gtk_dialog_add_button(GTK_DIALOG(dialog), box.ok_label.value_or("_OK").c_str(), GTK_RESPONSE_OK);
      }
      // With only an OK button there is nothing to refuse, so closing the box by the window
      // manager or Escape also counts as yes.
      const bool always_yes = box.buttons == Buttons::Ok;
      auto* heap = new std::function<void(bool)>(std::move(done));
      // The flag travels on the dialog itself, since the handler's data pointer is already used
      // for the callback.
      g_object_set_data(G_OBJECT(dialog), "always-yes", GINT_TO_POINTER(always_yes ? 1 : 0));
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
                         auto* done = static_cast<std::function<void(bool)>*>(data);
                         // Anything else, such as Cancel, No or closing a box with two buttons,
                         // answers false.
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

GtkFileFilter* make_gtk_file_filter(const Dialogs::FileFilter& filter) {
  GtkFileFilter* f = gtk_file_filter_new();
  gtk_file_filter_set_name(f, filter.name.c_str());
  // A file passes when it matches one of the patterns. Extensions are expected without their dot,
  // as the pattern already supplies "*.".
  for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, any_case_pattern(ext).c_str());
  return f;
}

std::shared_ptr<Dialogs> make_gtk_dialogs() {
  return std::make_shared<GtkDialogs>();
}

}  // namespace deskshell
