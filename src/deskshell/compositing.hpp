#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace deskshell {

// How the web view draws. On a GPU it composites layers, so that what moves costs the GPU alone; on a
// software GL the same compositing repaints whole frames on the CPU for every moving pixel, and painting
// only what changed on the CPU costs far less.
enum class Compositing { Gpu, Cpu };

// The class the page's root element carries while the view is painted on the CPU: the page's endless
// animations step seldom there, since each step repaints its area on the CPU.
inline constexpr std::string_view kCpuPaintedRootClass = "tq-cpu-painted";

// The script, run as the page's document starts, that tells the page how it is drawn.
std::string compositing_mark_script(Compositing compositing);

// Whether a GL renderer name (GL_RENDERER) is a rasteriser running on the CPU.
bool is_software_renderer(std::string_view renderer);

// GPU only when the machine's GL renderer is one; none means the machine has no GL to offer.
Compositing choose_compositing(const std::optional<std::string>& gl_renderer);

}  // namespace deskshell
