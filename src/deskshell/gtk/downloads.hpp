#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "deskshell/event_bus.hpp"

namespace deskshell::gtk {

// Saves what the pages download into the downloads folder, each file under a free name, and tells the
// page that started it how it went: "download-finished" {suggestedName, fileName, path} or
// "download-failed" {suggestedName, error}.
class DownloadSaver {
 public:
  // The label of the window that shows a web view, if it is one of ours.
  using LabelOf = std::function<std::optional<std::string>(WebKitWebView*)>;

  DownloadSaver(WebKitWebContext* context, EventBus& events, LabelOf label_of);
  ~DownloadSaver();
  DownloadSaver(const DownloadSaver&) = delete;
  DownloadSaver& operator=(const DownloadSaver&) = delete;

 private:
  struct Entry {
    std::optional<std::string> label;
    std::string suggested;
    std::filesystem::path destination;
    std::optional<std::string> error;
  };

  void started(WebKitDownload* download);
  void decide(WebKitDownload* download, const std::string& suggested);
  void failed(WebKitDownload* download, const GError* error);
  void finished(WebKitDownload* download);
  bool taken(const std::filesystem::path& path) const;

  WebKitWebContext* m_context;
  EventBus& m_events;
  LabelOf m_label_of;
  // Each download holds a reference until it finishes.
  std::map<WebKitDownload*, Entry> m_downloads;
};

}  // namespace deskshell::gtk
