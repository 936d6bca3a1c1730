#include "deskshell/compositing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace deskshell {
namespace {

TEST(Compositing, OnlyARealGpuComposites) {
  using enum Compositing;
  const struct {
    std::optional<std::string> renderer;
    Compositing expected;
  } cases[] = {
      // No GPU device, or no GL context to be had.
      {std::nullopt, Cpu},
      {"", Cpu},
      // Rasterisers that run on the CPU, as their drivers name them.
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Cpu},
      {"LLVMPIPE (LLVM 11.0.1, 128 bits)", Cpu},
      {"softpipe", Cpu},
      {"Software Rasterizer", Cpu},
      {"Mesa DRI Intel(R) 965GM x86/MMX/SSE2 swrast", Cpu},
      {"SWR (LLVM 6.0, 256 bits)", Cpu},
      {"Google SwiftShader", Cpu},
      {"ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", Cpu},
      // GPUs.
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Gpu},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", Gpu},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", Gpu},
      {"virgl (Intel(R) UHD Graphics 630)", Gpu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_compositing(c.renderer), c.expected) << (c.renderer ? *c.renderer : "(none)");
}

// The page's style sheet keys its CPU-painted animations on this class; on a GPU the page is left as it is.
TEST(Compositing, OnlyACpuPaintedPageIsMarked) {
  EXPECT_EQ(compositing_mark_script(Compositing::Gpu), "");
  EXPECT_EQ(compositing_mark_script(Compositing::Cpu),
            "document.documentElement.classList.add('tq-cpu-painted');");
}

}  // namespace
}  // namespace deskshell
