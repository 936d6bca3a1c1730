/*
 * Builds the GTK side of the desktop: a menu bar inside the main window, tray icons, shortcut
 * grabs and the list of monitors. A menu description is turned into widgets entry by entry, with
 * the program's own items reporting their id to the menu handler and the standard ones acting
 * directly on the window or its web view. Handlers sit in shared holders that the menu items read
 * when they are activated, so they may be set before or after the menu. Widgets belong to GTK,
 * while trays and key grabs belong to the desktop object.
 */
#include "deskshell/gtk/desktop.hpp"

#include <fmt/format.h>

#include "deskshell/accelerator.hpp"

namespace deskshell::gtk {
namespace {

using tressival::err;

// The shell's own text of a standard entry; none for those this desktop has no notion of.
std::optional<const char*> standard_label(StandardItem item) {
  // The underscore marks the mnemonic: "Cu_t" is shown as "Cut" and answers to T.
  switch (item) {
    case StandardItem::About:
      return "_About";
    case StandardItem::Hide:
      return "_Hide";
    case StandardItem::Quit:
      return "_Quit";
    case StandardItem::Undo:
      return "_Undo";
    case StandardItem::Redo:
      return "_Redo";
    case StandardItem::Cut:
      return "Cu_t";
    case StandardItem::Copy:
      return "_Copy";
    case StandardItem::Paste:
      return "_Paste";
    case StandardItem::SelectAll:
      return "Select _All";
    case StandardItem::Fullscreen:
      return "_Fullscreen";
    case StandardItem::Minimize:
      return "Mi_nimize";
    case StandardItem::CloseWindow:
      return "_Close Window";
    case StandardItem::Services:
    case StandardItem::HideOthers:
    case StandardItem::ShowAll:
      return std::nullopt;
  }
  return std::nullopt;
}

// Calls `fn` on a menu item's activation for as long as the item lives.
void on_activate(GtkWidget* item, std::function<void()> fn) {
  // The function lives on the heap because the signal carries only a bare pointer; GLib calls the
  // second lambda to delete it when the handler goes away with the item. The unary plus turns the
  // first lambda into the plain function pointer that G_CALLBACK can cast.
  g_signal_connect_data(
      item, "activate",
      G_CALLBACK(+[](GtkMenuItem*, gpointer d) { (*static_cast<std::function<void()>*>(d))(); }),
      new std::function<void()>(std::move(fn)),
      [](gpointer d, GClosure*) { delete static_cast<std::function<void()>*>(d); }, GConnectFlags(0));
}

// Keeps one menu bar at a time, but as many trays and shortcuts as are added.
class GtkDesktop final : public Desktop {
 public:
  explicit GtkDesktop(DesktopHost host) : m_host(std::move(host)) {}
  ~GtkDesktop() override {
    if (m_menu_bar) gtk_widget_destroy(m_menu_bar);
  }

  Result<void> set_menu(const Menu& menu) override {
    auto parts = m_host.main_window();
    // Without a main window there is nowhere to put a menu; that counts as success and not as a
    // failure.
    if (!parts) return {};
    GtkAccelGroup* accels = gtk_accel_group_new();
    GtkWidget* bar = gtk_menu_bar_new();
    // The new bar is built completely before the old one is touched, so a menu that fails leaves
    // the present one in place.
    auto built = fill_menu_bar(bar, accels, menu, *parts);
    if (!built) {
      gtk_widget_destroy(bar);
      g_object_unref(accels);
      return built;
    }
    if (m_menu_bar) gtk_widget_destroy(m_menu_bar);
    // The old group has to leave the window, or the accelerators of the replaced menu would stay
    // attached beside the new ones.
    if (m_accels) gtk_window_remove_accel_group(m_accels_window, m_accels);
    gtk_window_add_accel_group(parts->window, accels);
    // The window took its own reference when the group was added; ours can go, and m_accels stays
    // valid through the window's.
    g_object_unref(accels);
    m_accels = accels;
    m_accels_window = parts->window;
    gtk_box_pack_start(parts->box, bar, FALSE, FALSE, 0);
    // Packing puts the bar after the children the box already has; position 0 moves it above them.
    gtk_box_reorder_child(parts->box, bar, 0);
    gtk_widget_show_all(bar);
    m_menu_bar = bar;
    // GTK destroys the bar along with its window. The weak pointer then sets m_menu_bar to null,
    // so that neither the destructor nor a later set_menu touches a freed widget.
    g_object_add_weak_pointer(G_OBJECT(bar), reinterpret_cast<gpointer*>(&m_menu_bar));
    return {};
  }

  // Assigns into the shared holder instead of replacing it, so items that were built earlier call
  // the new handler too.
  void on_menu_event(MenuHandler handler) override { *m_menu_handler = std::move(handler); }
  void on_quit_requested(QuitHandler handler) override { *m_quit_handler = std::move(handler); }

  // Each tray gets a handler of its own, apart from the one of the menu bar; a tray that fails is
  // not kept.
  Result<void> add_tray(const TrayEntry& entry, MenuHandler handler) override {
    auto tray = make_tray_icon(m_host, entry, std::move(handler));
    if (!tray) return std::move(tray).take_error();
    m_trays.push_back(std::move(*tray));
    return {};
  }

  Result<void> register_shortcut(const Shortcut& shortcut, ShortcutHandler handler) override {
    // The grabs are set up with the first shortcut, so a program that registers none never creates
    // them.
    if (!m_keys) m_keys = std::make_unique<KeyGrabs>();
    return m_keys->grab(shortcut, std::move(handler));
  }

  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return out;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle r;
      gdk_monitor_get_geometry(m, &r);
      const int scale = gdk_monitor_get_scale_factor(m);
      // GDK reports the geometry in application pixels, and the scale factor turns it into device
      // pixels: a 1920x1080 area at scale 2 is a monitor of 3840x2160.
      out.push_back(Monitor{PhysicalSize{static_cast<std::uint32_t>(r.width * scale),
                                         static_cast<std::uint32_t>(r.height * scale)},
                            PhysicalPosition{r.x * scale, r.y * scale}, static_cast<double>(scale)});
    }
    return out;
  }

 private:
  Result<void> fill_menu_bar(GtkWidget* bar, GtkAccelGroup* accels, const Menu& menu,
                             const MainWindowParts& parts) {
    for (const auto& sub : menu.submenus) {
      GtkWidget* top = gtk_menu_item_new_with_label(sub.label.c_str());
      GtkWidget* items = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(items), accels);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), items);
      // Attached to the bar before it is filled, so that when an entry fails, destroying the bar
      // takes the half-built submenu along.
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
      bool separator_due = false;
      bool any = false;
      for (const auto& entry : sub.entries) {
        GtkWidget* w = nullptr;
        if (std::holds_alternative<Separator>(entry)) {
          // A separator is only remembered here and drawn before the next real entry. Separator,
          // Undo, Separator, Services, Separator, Cut, Separator thus gives Undo, one line, Cut:
          // the first has nothing before it, Services is left out, and the last has nothing after
          // it.
          separator_due = any;
          continue;
        }
        if (const auto* item = std::get_if<MenuItem>(&entry)) {
          auto made = own_item(*item, accels);
          if (!made) return std::move(made).take_error();
          w = *made;
        } else {
          w = standard_item(std::get<StandardItem>(entry), parts);
          if (!w) continue;
        }
        // Separators between entries only, never doubled where standard entries were left out.
        if (separator_due) gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
        separator_due = false;
        any = true;
        gtk_menu_shell_append(GTK_MENU_SHELL(items), w);
      }
    }
    return {};
  }

  // Both error returns come before the widget is created, so a bad accelerator leaves nothing to
  // clean up here.
  Result<GtkWidget*> own_item(const MenuItem& item, GtkAccelGroup* accels) {
    guint key = 0;
    GdkModifierType mods{};
    if (item.accelerator) {
      auto parsed = parse_accelerator(*item.accelerator);
      if (!parsed) return err(fmt::format("menu item `{}`: {}", item.id, parsed.error()));
      // The parsed accelerator is written out in GTK's own notation and read back by GTK, which
      // reports a text it cannot read by a key of 0.
      gtk_accelerator_parse(gtk_accelerator(*parsed).c_str(), &key, &mods);
      if (key == 0)
        return err(fmt::format("menu item `{}`: invalid accelerator `{}`", item.id, *item.accelerator));
    }
    GtkWidget* w = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(w, item.enabled);
    if (key) gtk_widget_add_accelerator(w, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    // The id is copied because the item outlives the caller's Menu. The holder is captured and not
    // the handler in it, and as long as it is empty a click does nothing.
    on_activate(w, [handler = m_menu_handler, id = item.id] {
      if (*handler) (*handler)(id);
    });
    return w;
  }

  GtkWidget* standard_item(StandardItem kind, const MainWindowParts& parts) {
    auto label = standard_label(kind);
    // Null tells fill_menu_bar to leave the entry out; it is not an error.
    if (!label) return nullptr;
    GtkWidget* w = gtk_menu_item_new_with_mnemonic(*label);
    // The window and its view live as long as the menu bar inside them.
    GtkWindow* window = parts.window;
    WebKitWebView* view = parts.view;
    // Captured by value in each editing item below, since this local is gone by the time one is
    // activated.
    auto edit = [view](const char* command) { webkit_web_view_execute_editing_command(view, command); };
    switch (kind) {
      case StandardItem::About:
        on_activate(w, [window, name = m_host.product_name, version = m_host.version] {
          gtk_show_about_dialog(window, "program-name", name.c_str(), "version", version.c_str(), nullptr);
        });
        break;
      case StandardItem::Hide:
        on_activate(w, [window] { gtk_widget_hide(GTK_WIDGET(window)); });
        break;
      case StandardItem::Quit:
        // Whether a quit handler exists is decided at activation, not when the menu is built.
        // Holder and exit function are both captured by value, so the callback does not reach back
        // into this object.
        on_activate(w, [quit = m_quit_handler, exit = m_host.exit] {
          if (*quit)
            (*quit)();
          else
            exit(0);
        });
        break;
      case StandardItem::Undo:
        on_activate(w, [edit] { edit(WEBKIT_EDITING_COMMAND_UNDO); });
        break;
      case StandardItem::Redo:
        on_activate(w, [edit] { edit(WEBKIT_EDITING_COMMAND_REDO); });
        break;
      case StandardItem::Cut:
        on_activate(w, [edit] { edit(WEBKIT_EDITING_COMMAND_CUT); });
        break;
      case StandardItem::Copy:
        on_activate(w, [edit] { edit(WEBKIT_EDITING_COMMAND_COPY); });
        break;
      case StandardItem::Paste:
        on_activate(w, [edit] { edit(WEBKIT_EDITING_COMMAND_PASTE); });
        break;
      case StandardItem::SelectAll:
        on_activate(w, [edit] { edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); });
        break;
      case StandardItem::Fullscreen:
        on_activate(w, [window] {
          // The state is read from the window at each activation and not remembered, so the entry
          // toggles correctly even if full screen was entered or left by other means. A window
          // that has no GdkWindow yet is asked to go full screen.
          GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
          if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN))
            gtk_window_unfullscreen(window);
          else
            gtk_window_fullscreen(window);
        });
        break;
      case StandardItem::Minimize:
        on_activate(w, [window] { gtk_window_iconify(window); });
        break;
      case StandardItem::CloseWindow:
        // Closing this way raises the same delete-event as the window manager's close button, so a
        // handler of the window can still refuse; destroying the widget would skip that.
        on_activate(w, [window] { gtk_window_close(window); });
        break;
      default:
        break;
    }
    return w;
  }

  DesktopHost m_host;
  // Created empty and never null, so the menu items can test the function inside without checking
  // the pointer first.
  std::shared_ptr<MenuHandler> m_menu_handler = std::make_shared<MenuHandler>();
  std::shared_ptr<QuitHandler> m_quit_handler = std::make_shared<QuitHandler>();
  GtkWidget* m_menu_bar = nullptr;
  GtkAccelGroup* m_accels = nullptr;
  // The window that m_accels was added to, which is the one it must be removed from when the menu
  // is replaced.
  GtkWindow* m_accels_window = nullptr;
  // Nothing takes a tray out again, so each lives as long as the desktop object.
  std::vector<std::unique_ptr<TrayIcon>> m_trays;
  std::unique_ptr<KeyGrabs> m_keys;
};

}  // namespace

std::unique_ptr<Desktop> make_gtk_desktop(DesktopHost host) {
  return std::make_unique<GtkDesktop>(std::move(host));
}

}  // namespace deskshell::gtk
