/*
 * Builds a desktop tray entry: a GTK menu made from the configured items, attached to an
 * AppIndicator. The image is written to disk first, because the indicator finds it by a folder and
 * an icon name; if that fails the entry is still made, just without an image. Activating an item
 * calls the one shared handler with that item's id. The object returned owns both the indicator
 * and the menu, so the entry needs it kept alive.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <libayatana-appindicator/app-indicator.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "deskshell/gtk/desktop.hpp"

namespace deskshell::gtk {
namespace {

using tressival::err;

inline constexpr const char* kTrayIconName = "tressival-tray";
inline constexpr int kTrayImageMaxSide = 128;

// AppIndicator takes its image from a file: the configured tray image is written once per run to the
// user's runtime folder. Without it the entry has no image.
std::optional<std::string> write_tray_image(const DesktopHost& host) {
  if (!host.tray_image.valid()) return std::nullopt;
  const auto& image = host.tray_image.get();
  if (image.rgba.empty()) return std::nullopt;
  const std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) / host.identifier;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::nullopt;
  // The pixbuf borrows the pixels and has no release function, so the image must stay in place
  // until the save below is done.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               static_cast<int>(image.width), static_cast<int>(image.height),
                                               static_cast<int>(image.width * 4), nullptr, nullptr);
  // A tray shows its image at a few dozen pixels: a larger one only costs the start its encoding.
  const int longest = static_cast<int>(std::max(image.width, image.height));
  if (longest > kTrayImageMaxSide) {
    GdkPixbuf* full = pixbuf;
    // Multiplied before dividing, with a floor of 1. A 512x256 image becomes 128x64; for 1000x4
    // the short side works out as 0 and is raised to 1, since a pixbuf needs a positive size.
    const auto side = [&](auto n) { return std::max(1, static_cast<int>(n) * kTrayImageMaxSide / longest); };
    pixbuf = gdk_pixbuf_scale_simple(full, side(image.width), side(image.height), GDK_INTERP_BILINEAR);
    g_object_unref(full);
  }
  const std::string file = (dir / (std::string(kTrayIconName) + ".png")).string();
  GError* error = nullptr;
  // A scaling that failed leaves pixbuf null and error unset, which is why the warning has a
  // fallback text.
  const bool saved =
      pixbuf && gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, "compression", "1", nullptr);
  if (pixbuf) g_object_unref(pixbuf);
  if (!saved) {
    spdlog::warn("[tray] Tray image not written: {}", error ? error->message : "unknown error");
    g_clear_error(&error);
    return std::nullopt;
  }
  // The folder is returned, not the file: the indicator adds kTrayIconName itself.
  return dir.string();
}

// What one item's activation calls; freed with the item.
struct ItemAction {
  std::shared_ptr<MenuHandler> handler;
  std::string id;
  static void activate(GtkMenuItem*, gpointer self) {
    auto* a = static_cast<ItemAction*>(self);
    (*a->handler)(a->id);
  }
  static void release(gpointer self, GClosure*) { delete static_cast<ItemAction*>(self); }
};

class AppIndicatorTray final : public TrayIcon {
 public:
  AppIndicatorTray(AppIndicator* indicator, GtkWidget* menu) : m_indicator(indicator), m_menu(menu) {}
  ~AppIndicatorTray() override {
    // The indicator lets go of the menu first. Destroying the menu then frees the items with their
    // ItemActions, and our own reference goes last.
    g_object_unref(m_indicator);
    gtk_widget_destroy(m_menu);
    g_object_unref(m_menu);
  }

 private:
  AppIndicator* m_indicator;
  GtkWidget* m_menu;  // our own reference, taken when it was made
};

}  // namespace

Result<std::unique_ptr<TrayIcon>> make_tray_icon(const DesktopHost& host, const TrayEntry& entry,
                                                 MenuHandler handler) {
  auto shared = std::make_shared<MenuHandler>(std::move(handler));
  GtkWidget* menu = gtk_menu_new();
  // A new menu has only a floating reference; sinking it makes it ours, which the destructor or
  // the failure path below gives back.
  g_object_ref_sink(menu);
  for (const auto& item : entry.items) {
    GtkWidget* w = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(w, item.enabled);
    g_signal_connect_data(w, "activate", G_CALLBACK(&ItemAction::activate), new ItemAction{shared, item.id},
                          &ItemAction::release, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);

  const auto theme_dir = write_tray_image(host);
  AppIndicator* indicator =
      theme_dir ? app_indicator_new_with_path("tressival", kTrayIconName,
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_dir->c_str())
                : app_indicator_new("tressival", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) {
    // No AppIndicatorTray owns the menu yet, so it is released by hand here.
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    return err("the tray entry could not be created");
  }
  app_indicator_set_title(indicator, entry.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<TrayIcon>(std::make_unique<AppIndicatorTray>(indicator, menu));
}

}  // namespace deskshell::gtk
