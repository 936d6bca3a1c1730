// The file chooser's filter as GTK itself applies it.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "deskshell/gtk/desktop_backends.hpp"

namespace tressival::plugin_tests {
namespace {

// Only the display name is filled in, and `contains` tells GTK so. The filter therefore has to
// decide by the name alone.
bool offered(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

TEST(FileChooserFilter, MatchesTheExtensionsInAnyCase) {
  struct Case {
    const char* name;
    bool offered;
  };
  // `movie.mov.txt` shows that the last extension decides, `mp4` that the dot is required, and
  // `clip.MP` that part of an extension is not enough.
  const Case cases[] = {
      {"clip.mp4", true},  {"IMG_0042.MOV", true}, {"Tour.Mp4", true},   {"old.AVI", true},
      {"loop.webm", true}, {"LOOP.WEBM", true},    {"notes.txt", false}, {"movie.mov.txt", false},
      {"mp4", false},      {"clip.mp3", false},    {"clip.MP", false},
  };
  GtkFileFilter* filter = deskshell::make_gtk_file_filter({"Video", {"mp4", "mov", "avi", "webm"}});
  // A new filter has a floating reference. Sinking it makes the test the owner, so the unref at
  // the end releases it.
  g_object_ref_sink(filter);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Video");
  for (const auto& c : cases) EXPECT_EQ(offered(filter, c.name), c.offered) << c.name;
  g_object_unref(filter);
}

}  // namespace
}  // namespace tressival::plugin_tests
