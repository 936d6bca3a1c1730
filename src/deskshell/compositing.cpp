/*
 * Decides from the name of the machine's GL renderer whether the web view composites on the GPU or
 * paints on the CPU, and builds from that decision the script that marks the page.
 */
#include "deskshell/compositing.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace deskshell {

bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  // The names searched for are all lower case, so "Google SwiftShader" has to be lowered before
  // the search can find it.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mesa's llvmpipe, softpipe and old swrast, the SWR rasteriser, Google's SwiftShader.
  static constexpr std::array<std::string_view, 6> kSoftware = {"llvmpipe", "softpipe", "software rasterizer",
                                                                "swrast",   "swr ",     "swiftshader"};
  // An empty name counts as software, so a renderer that does not identify itself gets CPU
  // painting.
  return lower.empty() || std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view name) {
           return lower.find(name) != std::string::npos;
         });
}

Compositing choose_compositing(const std::optional<std::string>& gl_renderer) {
  return gl_renderer && !is_software_renderer(*gl_renderer) ? Compositing::Gpu : Compositing::Cpu;
}

std::string compositing_mark_script(Compositing compositing) {
  if (compositing == Compositing::Gpu) return {};
  return "document.documentElement.classList.add('" + std::string(kCpuPaintedRootClass) + "');";
}

}  // namespace deskshell
