/*
 * Follows each download of a web context from start to end, with one entry per running download as
 * the shared state. The start handler files the entry and connects the rest. Choosing the
 * destination either settles a free path or records an error and cancels. The finish handler takes
 * the entry out and reports success or failure, judged only by whether an error was recorded.
 */
#include "deskshell/gtk/downloads.hpp"

#include <spdlog/spdlog.h>

#include <system_error>

#include "deskshell/download_names.hpp"
#include "support/known_folders.hpp"

namespace deskshell::gtk {
namespace fs = std::filesystem;

DownloadSaver::DownloadSaver(WebKitWebContext* context, EventBus& events, LabelOf label_of)
    : m_context(context), m_events(events), m_label_of(std::move(label_of)) {
  g_signal_connect(m_context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
                     static_cast<DownloadSaver*>(self)->started(d);
                   }),
                   this);
}

DownloadSaver::~DownloadSaver() {
  // The handlers carry a bare pointer to this object, so they are cut off from the context and
  // from every running download before it goes.
  g_signal_handlers_disconnect_by_data(m_context, this);
  for (auto& [download, entry] : m_downloads) {
    g_signal_handlers_disconnect_by_data(download, this);
    g_object_unref(download);
  }
}

void DownloadSaver::started(WebKitDownload* download) {
  Entry entry;
  // A download need not come from a web view; its label then stays empty and the outcome goes out
  // through the general emit.
  if (WebKitWebView* view = webkit_download_get_web_view(download)) entry.label = m_label_of(view);
  m_downloads.emplace(WEBKIT_DOWNLOAD(g_object_ref(download)), std::move(entry));
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer self) -> gboolean {
                     static_cast<DownloadSaver*>(self)->decide(d, suggested ? suggested : "");
                     // TRUE tells WebKit that the destination has been dealt with here, so its
                     // default handling does not run.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError* e, gpointer self) {
                     static_cast<DownloadSaver*>(self)->failed(d, e);
                   }),
                   this);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer self) {
                     static_cast<DownloadSaver*>(self)->finished(d);
                   }),
                   this);
}

bool DownloadSaver::taken(const fs::path& path) const {
  std::error_code ec;
  // A dangling link counts as taken: writing through it would land elsewhere.
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) return true;
  // A running download may not have created its file yet. If two downloads of "a.pdf" overlap, the
  // second finds the first one's destination here although the disk still shows the name as free.
  for (const auto& [download, entry] : m_downloads)
    if (entry.destination == path) return true;
  return false;
}

void DownloadSaver::decide(WebKitDownload* download, const std::string& suggested) {
  auto it = m_downloads.find(download);
  if (it == m_downloads.end()) return;
  Entry& entry = it->second;
  entry.suggested = suggested;
  const auto folder = tressival::support::downloads_dir();
  if (!folder) {
    // The reason is recorded before the cancel, because the failure that the cancel brings about
    // must find it already set.
    entry.error = "the downloads folder is unknown: HOME is not set";
    webkit_download_cancel(download);
    return;
  }
  const fs::path& dir = *folder;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    entry.error = "cannot create the downloads folder " + dir.string() + ": " + ec.message();
    webkit_download_cancel(download);
    return;
  }
  auto name = free_download_name(clean_download_name(suggested),
                                 [&](const std::string& n) { return taken(dir / n); });
  if (!name) {
    entry.error = name.error();
    webkit_download_cancel(download);
    return;
  }
  entry.destination = dir / *name;
  // The name was free a moment ago; if something takes it meanwhile the download fails rather than
  // overwrite it.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, entry.destination.c_str());
}

void DownloadSaver::failed(WebKitDownload* download, const GError* error) {
  auto it = m_downloads.find(download);
  // The first error wins: after a cancel from decide, WebKit's own message about the cancellation
  // must not replace the real reason.
  if (it == m_downloads.end() || it->second.error) return;
  it->second.error = error && error->message ? error->message : "the download failed";
}

void DownloadSaver::finished(WebKitDownload* download) {
  // WebKit emits "finished" after "failed" too, so this is the one place where an entry ends.
  // Taking the node out first keeps its data usable below while the map no longer lists the
  // download.
  auto node = m_downloads.extract(download);
  if (node.empty()) return;
  g_signal_handlers_disconnect_by_data(download, this);
  Entry& entry = node.mapped();
  std::string event;
  Json payload;
  if (entry.error) {
    spdlog::warn("[window] Download of {} failed: {}", entry.suggested, *entry.error);
    event = "download-failed";
    payload = Json{{"suggestedName", entry.suggested}, {"error", *entry.error}};
  } else {
    spdlog::info("[window] Saved download {}", entry.destination.string());
    event = "download-finished";
    payload = Json{{"suggestedName", entry.suggested},
                   {"fileName", entry.destination.filename().string()},
                   {"path", entry.destination.string()}};
  }
  if (entry.label)
    m_events.emit_to(*entry.label, event, payload);
  else
    m_events.emit(event, payload);
  // Gives back the reference taken in started; the download must not be touched after this.
  g_object_unref(download);
}

}  // namespace deskshell::gtk
